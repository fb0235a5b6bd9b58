/*
 * Serves one process-wide clock: a stateless subclass that reads std::chrono::steady_clock and
 * converts its time to seconds as a double.
 */
#include "Support/OstrelAnimationClock.h"

#include <chrono>

namespace {

class SteadyAnimationClock final : public OstrelAnimationClock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

OstrelAnimationClock& OstrelAnimationClock::system() {
    static SteadyAnimationClock clock;
    return clock;
}
