/*
 * The layout is built from paths fixed when the build was configured; for a running program, only
 * the three bundle paths are moved to a folder found from the program's own folder.
 */
#include "Service/MIDIServiceLayout.h"

#include "Link/ZI3IPCFraming.h"

#include <QCoreApplication>
#include <QFile>
#include <filesystem>

namespace {

// The three bundle files share one folder, so moving the bundle takes one call with the new
// folder.
void setBundle(MIDIServiceLayout& layout, const std::filesystem::path& bundle) {
    layout.bundleExecutable = (bundle / "footlink").string();
    layout.bundleStartScript = (bundle / "start-midi.sh").string();
    layout.bundleInstaller = (bundle / "manage-midi-service.sh").string();
}

} // namespace

MIDIServiceLayout MIDIServiceLayout::installed() {
    const std::string support = TAMBROOK_SERVICE_SUPPORT_DIR;
    MIDIServiceLayout layout;
    setBundle(layout, TAMBROOK_LIBEXEC_DIR);
    layout.installer = std::string(TAMBROOK_LIBEXEC_DIR) + "/manage-midi-service.sh";
    layout.installedExecutable = support + "/footlink";
    layout.installedStartScript = support + "/start-midi.sh";
    layout.unitPath = TAMBROOK_SERVICE_UNIT_PATH;
    layout.queryProgram = TAMBROOK_SYSTEMCTL;
    layout.queryArguments = {"is-enabled", TAMBROOK_SERVICE_UNIT_NAME};
    layout.socketPath = std::string(ZI3DefaultSocketPath);
    layout.elevationProgram = TAMBROOK_PKEXEC;
    return layout;
}

MIDIServiceLayout MIDIServiceLayout::forProgramFolder(const std::string& programFolder) {
    // Starts from installed() so that every root-side path stays the configured one and only the
    // bundle moves.
    MIDIServiceLayout layout = installed();
    // Cleaned by name alone, as the resource folder is: the bundle is where the tree says it is.
    setBundle(layout,
              (std::filesystem::path(programFolder) / TAMBROOK_BUNDLE_FROM_PROGRAM).lexically_normal());
    return layout;
}

MIDIServiceLayout MIDIServiceLayout::forRunningProgram() {
    // QFile::encodeName turns the folder into the local file-name encoding before it becomes a
    // std::string.
    return forProgramFolder(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}
