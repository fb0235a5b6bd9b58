#pragma once

#include "Model/InMemoryPreferences.h"
#include "Model/ManualClock.h"
#include "Model/ManualExecutor.h"
#include "Model/OstrinViewModel.h"
#include "Model/SteppedRequestQueue.h"

#include <memory>
#include <optional>
#include <vector>

class ScriptedServiceLinkClient;

// A central model for the gallery's pictures: in-memory preferences and a scripted service, no library
// files, and a clock that stands still, so that every picture shows the same state on every machine.
// Its library is the given presets in the given order (none: the built-ins only). Views are drawn from
// it as they would be from the application's.
class GalleryModel final {
public:
    explicit GalleryModel(const std::vector<ZI3MIDIPreset>& presets = {});
    ~GalleryModel();
    GalleryModel(const GalleryModel&) = delete;
    GalleryModel& operator=(const GalleryModel&) = delete;

    OstrinViewModel& model() { return *m_model; }
    // The model's clock and timers, which stand still; views take their timers from it too.
    std::shared_ptr<ManualClock> clock() const { return m_clock; }

    // Connects to the scripted service, which reports `controller` as the controller's state.
    void connect(const ZI3ConnectionState& controller);
    // Shows switch `index` as the service would report it.
    void setSwitch(std::int64_t index, bool pressed, bool lightOn);
    // Shows the pedal at a MIDI value, its position following.
    void setPedal(std::uint8_t midiValue);

    // A preset with PREV 5 and NEXT 6, switches 1 to 9 as the custom default has them, its own id.
    static ZI3MIDIPreset dynamicPreset(const std::string& name, std::uint64_t number);
    // The same without PREV and NEXT.
    static ZI3MIDIPreset staticPreset(const std::string& name, std::uint64_t number);

private:
    void settle();

    std::shared_ptr<ManualExecutor> m_executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<SteppedRequestQueue> m_queue = std::make_shared<SteppedRequestQueue>();
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    std::shared_ptr<InMemoryPreferences> m_preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<ScriptedServiceLinkClient> m_client;
    std::unique_ptr<OstrinViewModel> m_model;
};
