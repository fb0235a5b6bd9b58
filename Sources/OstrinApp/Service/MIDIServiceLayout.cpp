#include "Service/MIDIServiceLayout.h"

#include "Link/ZI3IPCFraming.h"

MIDIServiceLayout MIDIServiceLayout::installed() {
    const std::string bundle = TAMBROOK_LIBEXEC_DIR;
    const std::string support = TAMBROOK_SERVICE_SUPPORT_DIR;
    MIDIServiceLayout layout;
    layout.bundleExecutable = bundle + "/footlink";
    layout.bundleStartScript = bundle + "/start-midi.sh";
    layout.installer = bundle + "/manage-midi-service.sh";
    layout.installedExecutable = support + "/footlink";
    layout.installedStartScript = support + "/start-midi.sh";
    layout.unitPath = TAMBROOK_SERVICE_UNIT_PATH;
    layout.queryProgram = TAMBROOK_SYSTEMCTL;
    layout.queryArguments = {"is-enabled", TAMBROOK_SERVICE_UNIT_NAME};
    layout.socketPath = std::string(ZI3DefaultSocketPath);
    layout.elevationProgram = TAMBROOK_PKEXEC;
    return layout;
}
