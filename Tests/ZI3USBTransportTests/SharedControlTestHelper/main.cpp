// A helper that the shared-session tests run as an unprivileged user (under setpriv), since a process
// cannot give up root for one test and take it back.
//
//   open PATH    tries to open a shared session on PATH and prints the error text, or "opened"
//   listen PATH  listens on PATH, prints "ready", accepts one connection and waits until it ends

#include "ZI3SharedUSBSession.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every wait of the helper is bounded, so a test that goes wrong never leaves it behind.
constexpr int helperTimeoutMilliseconds = 5000;

int openSession(const char* path) {
    try {
        ZI3SharedUSBSession::open(path);
        std::puts("opened");
    } catch (const std::exception& error) {
        std::puts(error.what());
    }
    return 0;
}

int listenOnce(const char* path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || chmod(path, 0600) != 0) {
        std::perror("listen");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    pollfd entry{listener, POLLIN, 0};
    if (poll(&entry, 1, helperTimeoutMilliseconds) != 1) {
        return 1;
    }
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) {
        return 1;
    }
    pollfd connectionEntry{connection, POLLIN, 0};
    char buffer[64];
    while (poll(&connectionEntry, 1, helperTimeoutMilliseconds) == 1 &&
           read(connection, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

} // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount == 3 && std::string_view(arguments[1]) == "open") {
        return openSession(arguments[2]);
    }
    if (argumentCount == 3 && std::string_view(arguments[1]) == "listen") {
        return listenOnce(arguments[2]);
    }
    std::fputs("usage: SharedControlTestHelper open|listen PATH\n", stderr);
    return 2;
}
