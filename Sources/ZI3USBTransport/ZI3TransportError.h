/*
 * Declares the transport's error: a std::exception holding one of five cases in a variant, with
 * its text fixed at construction. The static factories build one case each. Equality compares only
 * the case and its fields; the stored text is derived from the case and is not compared.
 */
#pragma once

#include "IOReturn.h"

#include <exception>
#include <string>
#include <variant>

// The error of the USB transport. `what()` is the general text; reconnectDescription() is the
// shorter text the service's device loop prints while it waits for the controller.
class ZI3TransportError : public std::exception {
public:
    struct IOKit {
        IOReturn code = kIOReturnSuccess;
        std::string operation;
        friend bool operator==(const IOKit&, const IOKit&) = default;
    };
    struct USB {
        std::string message;
        friend bool operator==(const USB&, const USB&) = default;
    };
    struct NoDevice {
        friend bool operator==(const NoDevice&, const NoDevice&) = default;
    };
    struct Disconnected {
        friend bool operator==(const Disconnected&, const Disconnected&) = default;
    };
    struct RootRequired {
        friend bool operator==(const RootRequired&, const RootRequired&) = default;
    };
    // Cases in declaration order: iokit, usb, noDevice, disconnected, rootRequired.
    using Case = std::variant<IOKit, USB, NoDevice, Disconnected, RootRequired>;

    // Explicit, so a bare case struct never turns into an error without being asked for; the
    // description is computed here from the case.
    explicit ZI3TransportError(Case value);

    static ZI3TransportError iokit(IOReturn code, std::string operation) {
        return ZI3TransportError(IOKit{code, std::move(operation)});
    }
    static ZI3TransportError usb(std::string message) { return ZI3TransportError(USB{std::move(message)}); }
    static ZI3TransportError noDevice() { return ZI3TransportError(NoDevice{}); }
    static ZI3TransportError disconnected() { return ZI3TransportError(Disconnected{}); }
    static ZI3TransportError rootRequired() { return ZI3TransportError(RootRequired{}); }

    const Case& value() const noexcept { return m_value; }
    const std::string& description() const noexcept { return m_description; }
    std::string reconnectDescription() const;
    // Points into m_description, so the pointer stays valid only while this error object lives.
    const char* what() const noexcept override { return m_description.c_str(); }

    // Two errors of the same case with equal fields are equal, whatever order their texts were
    // built in.
    friend bool operator==(const ZI3TransportError& left, const ZI3TransportError& right) {
        return left.m_value == right.m_value;
    }

private:
    Case m_value;
    // Set from m_value in the constructor; no member changes it afterwards.
    std::string m_description;
};
