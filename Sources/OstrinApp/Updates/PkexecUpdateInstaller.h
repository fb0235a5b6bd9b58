#pragma once

#include "Service/ServiceProbes.h"
#include "Updates/UpdateInstaller.h"

#include <memory>

// Runs the root-owned installer script through the elevation program, which asks for an
// administrator's password under the script's own polkit action:
//
//     pkexec <installer> <build> <signature>   with the package on standard input
//
// and refuses to when the script is missing or not under root's sole control, since root would run
// it. The script's one failure line is the failure's message; pkexec's status 126 (the password
// prompt dismissed) is the cancel.
class PkexecUpdateInstaller final : public UpdateInstaller {
public:
    static const std::string missingInstallerMessage;
    static const std::string untrustedInstallerMessage;
    static const std::string launchFailurePrefix;

    // The elevation program and installer of this build, on this machine.
    PkexecUpdateInstaller();
    PkexecUpdateInstaller(std::string elevationProgram, std::string installer,
                          std::shared_ptr<const ServiceProbes> probes);

    UpdateInstallation install(const std::string& build, const std::string& signature,
                               std::span<const unsigned char> package) const override;

    const std::string& elevationProgram() const noexcept { return m_elevationProgram; }
    const std::string& installer() const noexcept { return m_installer; }

private:
    std::string m_elevationProgram;
    std::string m_installer;
    std::shared_ptr<const ServiceProbes> m_probes;
};
