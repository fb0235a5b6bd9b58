#pragma once

#include <stdexcept>
#include <string>

// A refusal of the bridge itself, carrying the finished text that the application shows or the
// service prints unchanged.
class BridgeError final : public std::runtime_error {
public:
    explicit BridgeError(const std::string& text) : std::runtime_error(text) {}
};
