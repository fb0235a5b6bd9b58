#include "Link/ConsoleUser.h"

#include <systemd/sd-login.h>

namespace {

class LogindConsoleUser final : public ConsoleUser {
public:
    std::optional<uid_t> currentUserID() const override {
        uid_t userID = 0;
        // Asked anew for every peer: the console changes hands when users switch sessions.
        if (sd_seat_get_active("seat0", nullptr, &userID) < 0) {
            return std::nullopt;
        }
        return userID;
    }
};

} // namespace

std::shared_ptr<const ConsoleUser> makeLogindConsoleUser() {
    return std::make_shared<LogindConsoleUser>();
}
