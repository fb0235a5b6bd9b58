#pragma once

#include "Audio/ZI3AudioDecodeError.h"

#include <functional>
#include <optional>

namespace audiotests {

// The codec error that `action` throws, or nothing when it throws none.
inline std::optional<ZI3AudioDecodeError> decodeErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ZI3AudioDecodeError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace audiotests
