/*
 * Adapts a ZI3DeviceSession to the device loop's ControllerSession interface. Run blocks in the
 * session's controller loop: when the lights controller is ready it is wrapped in a LampWriter and
 * passed to handlers.ready, and each controller event goes to handlers.event. The opener returns a
 * factory that opens a new device session on the host each time it is called.
 */
#include "USBControllerSession.h"

#include "ZI3DeviceSession.h"
#include "ZI3LightController.h"

namespace zi3 {

namespace {

class USBControllerSession final : public ControllerSession {
public:
    explicit USBControllerSession(std::shared_ptr<ZI3DeviceSession> session)
        : m_session(std::move(session)) {}

    // The callbacks hold `handlers` by reference, so they must not be invoked after run returns.
    void run(const ControllerSessionHandlers& handlers) override {
        m_session->monitorControllerEventsWithLights(
            HexLogging::off, handlers.log,
            [&handlers](const std::shared_ptr<ZI3LightController>& lights) {
                // Both writer functions hold the lights controller's shared pointer, keeping it
                // alive as long as the bridge keeps the writer.
                handlers.ready(LampWriter{
                    [lights](const ZI3LightState& state) { lights->write(state); },
                    [lights](std::span<const std::uint8_t> message) { lights->writeMIDI(message); },
                });
            },
            // The writer handed along with each event is the one the bridge already holds.
            [&handlers](const ZI3Event& event, const std::shared_ptr<ZI3LightController>&) {
                handlers.event(event);
            });
    }

private:
    std::shared_ptr<ZI3DeviceSession> m_session;
};

} // namespace

ControllerSessionOpener usbControllerOpener(std::shared_ptr<USBHost> host) {
    return [host = std::move(host)]() -> std::unique_ptr<ControllerSession> {
        // Whatever ZI3DeviceSession::open throws passes out of the opener unchanged.
        return std::make_unique<USBControllerSession>(ZI3DeviceSession::open(host));
    };
}

} // namespace zi3
