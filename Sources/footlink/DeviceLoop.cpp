#include "DeviceLoop.h"

#include "ZI3TransportError.h"

#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace zi3 {

namespace {

std::string failureText(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const ZI3TransportError*>(&error)) {
        return transport->reconnectDescription();
    }
    return error.what();
}

} // namespace

void runDeviceLoop(BridgeOutput& bridge, const ControllerSessionOpener& open, LineSink& log,
                   std::chrono::milliseconds retryDelay, const std::function<bool()>& keepRunning) {
    // The ready handler runs on the session's thread while this loop waits in run(); both touch the
    // remembered text, so it has a lock of its own.
    std::mutex printedLock;
    std::optional<std::string> lastPrinted; // guarded by printedLock

    while (keepRunning()) {
        std::optional<std::string> failure;
        try {
            std::unique_ptr<ControllerSession> session = open();
            bridge.reset(false, false);
            ControllerSessionHandlers handlers{
                [&log](const std::string& line) { log.writeLine(OutputStream::standardError, line); },
                [&](LampWriter lampWriter) {
                    bridge.sessionReady(std::move(lampWriter));
                    {
                        std::lock_guard guard(printedLock);
                        lastPrinted.reset();
                    }
                    log.writeLine(OutputStream::standardOutput, controllerReadyLine);
                },
                [&bridge](const ZI3Event& event) { bridge.handle(event); },
            };
            try {
                session->run(handlers);
            } catch (const std::exception& error) {
                failure = failureText(error);
            }
            // The session is released before the bridge forgets the controller, so that nothing of
            // the old connection is still open when the next one is tried.
            session.reset();
            bridge.reset(false, true);
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        if (failure) {
            std::lock_guard guard(printedLock);
            if (!lastPrinted || *lastPrinted != *failure) {
                log.writeLine(OutputStream::standardError, *failure + "; waiting for reconnect\u2026");
                lastPrinted = *failure;
            }
        }
        if (!keepRunning()) {
            break;
        }
        std::this_thread::sleep_for(retryDelay);
    }
}

} // namespace zi3
