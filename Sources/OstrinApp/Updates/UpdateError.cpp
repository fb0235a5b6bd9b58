/*
 * Builds errors in the engine's domain and recognises its cancel, which requires both that domain
 * and code 1001.
 */
#include "Updates/UpdateError.h"

namespace UpdateEngineError {

UpdateError make(Code code, std::string description) {
    return {std::string(domain), static_cast<int>(code), std::move(description)};
}

bool isCancel(const UpdateError& error) noexcept {
    return error.domain == domain && error.code == static_cast<int>(Code::cancelled);
}

} // namespace UpdateEngineError
