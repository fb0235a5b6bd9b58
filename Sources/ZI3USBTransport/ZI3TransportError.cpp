/*
 * Builds each transport error's text once, when it is constructed. describe() visits the case
 * variant with one lambda per alternative, and the constructor stores the result, so what() and
 * description() return stored text. reconnectDescription() returns that text for every case except
 * no-device, which gets the disconnect text.
 */
#include "ZI3TransportError.h"

namespace {

constexpr const char* disconnectedText = "Rig Kontrol 3 disconnected";

// Merges the lambdas into one visitor for std::visit; the deduction guide below lets
// Overloaded{...} be written without template arguments.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

std::string describe(const ZI3TransportError::Case& value) {
    return std::visit(
        Overloaded{
            [](const ZI3TransportError::IOKit& error) {
                return error.operation + " failed: 0x" + zi3::ioReturnHex(error.code);
            },
            [](const ZI3TransportError::USB& error) { return error.message; },
            [](const ZI3TransportError::NoDevice&) {
                return std::string("Rig Kontrol 3 is not connected (VID 0x17cc, PID 0x1940)");
            },
            [](const ZI3TransportError::Disconnected&) { return std::string(disconnectedText); },
            [](const ZI3TransportError::RootRequired&) {
                return std::string(
                    "ZI3 is visible, but this development build needs root device-capture privilege");
            },
        },
        value);
}

} // namespace

ZI3TransportError::ZI3TransportError(Case value)
    : m_value(std::move(value)), m_description(describe(m_value)) {}

std::string ZI3TransportError::reconnectDescription() const {
    // An absent device gets the same text as a disconnected one, so the waiting loop prints a
    // single message for both.
    if (std::holds_alternative<NoDevice>(m_value)) {
        return disconnectedText;
    }
    return m_description;
}
