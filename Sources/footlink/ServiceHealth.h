#pragma once

#include <string>

namespace zi3 {

// The silent liveness probe: one connection attempt to the service's socket and one ping with a
// short time-out; true only when the answer is a pong.
bool serviceAnswersPing(const std::string& socketPath);

} // namespace zi3
