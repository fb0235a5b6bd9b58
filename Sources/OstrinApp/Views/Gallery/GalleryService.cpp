/*
 * Builds a MIDI service manager over in-memory probes arranged so that its status probe finds a
 * chosen state, and waits for that first answer before the constructor returns. The paths all lie
 * under a folder that does not exist and serve only as keys into the probes. probesFinding adds
 * files in steps and stops early for the states that need fewer of them.
 */
#include "Gallery/GalleryService.h"

#include "Service/InMemoryServiceProbes.h"
#include "Service/MIDIServiceManager.h"

#include <QCoreApplication>
#include <cassert>

namespace {

// Every path of the layout is built from this prefix; nothing is read from disk.
const std::string folder = "/nonexistent/ostrin-gallery/service/";

MIDIServiceLayout layout() {
    MIDIServiceLayout layout;
    layout.bundleExecutable = folder + "bundle/footlink";
    layout.bundleStartScript = folder + "bundle/start-midi.sh";
    layout.bundleInstaller = folder + "bundle/manage-midi-service.sh";
    layout.installer = folder + "installer/manage-midi-service.sh";
    layout.installedExecutable = folder + "installed/footlink";
    layout.installedStartScript = folder + "installed/start-midi.sh";
    layout.unitPath = folder + "footlink.service";
    layout.queryProgram = folder + "systemctl";
    layout.socketPath = folder + "footlink.sock";
    layout.elevationProgram = folder + "pkexec";
    return layout;
}

InMemoryServiceProbes::File file(const std::string& contents, bool executable = false) {
    InMemoryServiceProbes::File file;
    file.contents = contents;
    file.executable = executable;
    return file;
}

// The files and answers in which the status probe finds `status`.
std::shared_ptr<InMemoryServiceProbes> probesFinding(const MIDIServiceLayout& layout,
                                                     MIDIServiceStatus status) {
    // For `missing` no file is set at all.
    auto probes = std::make_shared<InMemoryServiceProbes>();
    if (status == MIDIServiceStatus::missing) {
        return probes;
    }
    // For `disabled` only the bundled executable exists.
    probes->setFile(layout.bundleExecutable, file("footlink", true));
    if (status == MIDIServiceStatus::disabled) {
        return probes;
    }
    probes->setFile(layout.unitPath, file("[Service]\n"));
    probes->setFile(layout.bundleStartScript, file("start"));
    // An installed copy that differs from the application's own is one that needs an update.
    probes->setFile(layout.installedStartScript,
                    file(status == MIDIServiceStatus::updateAvailable ? "older start" : "start"));
    probes->setFile(layout.installedExecutable, file("footlink", true));
    // Only `enabled` gets an answer to the ping; `unavailable` and `updateAvailable` have every
    // file and no answer.
    probes->setPingAnswer(status == MIDIServiceStatus::enabled);
    return probes;
}

} // namespace

GalleryService::GalleryService(MIDIServiceStatus status) {
    const MIDIServiceLayout paths = layout();
    // The manager runs its refresh on `m_pool`, which is why the pool must be waited on next.
    m_manager = std::make_unique<MIDIServiceManager>(paths, probesFinding(paths, status), &m_pool);
    // The refresh that the manager starts, answered here and now.
    m_pool.waitForDone();
    // The refresh's result arrives as a queued call to the manager; delivering the pending calls
    // here puts the status in place now instead of at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(m_manager.get(), QEvent::MetaCall);
    // Checked only in builds where assert is active.
    assert(m_manager->status() == status);
}

GalleryService::~GalleryService() = default;
