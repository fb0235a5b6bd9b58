#pragma once

#include "Service/MIDIServiceStatus.h"

#include <QThreadPool>
#include <memory>

class MIDIServiceManager;

// A service manager for the gallery's pictures that finds the MIDI service in the given state, and has
// found it before any view is made from it: a picture never depends on when the status probe answers.
// Every later refresh finds the same state. Outlives the views made from it.
class GalleryService final {
public:
    explicit GalleryService(MIDIServiceStatus status);
    ~GalleryService();
    GalleryService(const GalleryService&) = delete;
    GalleryService& operator=(const GalleryService&) = delete;

    MIDIServiceManager& manager() { return *m_manager; }

private:
    // Declared first, so that it waits for the manager's last refresh after the manager is gone.
    QThreadPool m_pool;
    std::unique_ptr<MIDIServiceManager> m_manager;
};
