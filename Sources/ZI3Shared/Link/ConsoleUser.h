#pragma once

#include <memory>
#include <optional>
#include <sys/types.h>

// Who is logged in at the computer's console. A service running as root admits the console user's
// clients besides its own, so that the person at the keyboard can use the application while nobody
// else on the machine can drive the pedal.
class ConsoleUser {
public:
    virtual ~ConsoleUser() = default;

    // The user of the active console session, or nothing when there is none or it cannot be learned.
    virtual std::optional<uid_t> currentUserID() const = 0;
};

// The active session on seat0 as systemd-logind reports it. Where logind is absent there is no
// console user.
std::shared_ptr<const ConsoleUser> makeLogindConsoleUser();

// A fixed answer, for tests that play the console user.
class FixedConsoleUser final : public ConsoleUser {
public:
    explicit FixedConsoleUser(std::optional<uid_t> userID) : m_userID(userID) {}
    std::optional<uid_t> currentUserID() const override { return m_userID; }

private:
    std::optional<uid_t> m_userID;
};
