#pragma once

#include <stdexcept>
#include <string>

// The error of every preset, document, engine and trigger check. It carries exactly one
// user-facing message, which the application shows and the service prints unchanged.
class ZI3PresetError : public std::runtime_error {
public:
    explicit ZI3PresetError(const std::string& message) : std::runtime_error(message) {}

    // The message, unchanged.
    std::string description() const { return what(); }
};
