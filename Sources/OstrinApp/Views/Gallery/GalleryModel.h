#pragma once

#include "Model/OstrinViewModel.h"

#include <memory>
#include <optional>

class ManualExecutor;
class ScriptedServiceLinkClient;
class SteppedRequestQueue;

// A central model for the gallery's pictures: in-memory preferences and a scripted service, no library
// files, and time that stands still, so that every picture shows the same state on every machine.
class GalleryModel final {
public:
    GalleryModel();
    ~GalleryModel();
    GalleryModel(const GalleryModel&) = delete;
    GalleryModel& operator=(const GalleryModel&) = delete;

    OstrinViewModel& model() { return *m_model; }

    // Connects to the scripted service, which reports `controller` as the controller's state.
    void connect(const ZI3ConnectionState& controller);

private:
    void settle();

    std::shared_ptr<ManualExecutor> m_executor;
    std::shared_ptr<SteppedRequestQueue> m_queue;
    std::shared_ptr<ScriptedServiceLinkClient> m_client;
    std::unique_ptr<OstrinViewModel> m_model;
};
