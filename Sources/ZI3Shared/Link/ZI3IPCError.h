#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A failure of the local-socket transport: a domain, a code and the description that callers print
// or show unchanged. The link's own failures carry the domain "ZI3IPC"; failed system calls carry
// the domain "POSIX" and their errno as the code.
class ZI3IPCError final : public std::runtime_error {
public:
    static constexpr std::string_view linkDomain = "ZI3IPC";
    static constexpr std::string_view posixDomain = "POSIX";

    enum Code : int {
        socketPathTooLong = 1,
        foreignFileAtSocketPath = 2,
    };

    ZI3IPCError(std::string_view domain, int code, const std::string& description)
        : std::runtime_error(description), m_domain(domain), m_code(code) {}

    static ZI3IPCError pathTooLong() { return {linkDomain, socketPathTooLong, "Socket path too long"}; }
    static ZI3IPCError foreignFile() {
        return {linkDomain, foreignFileAtSocketPath,
                "Refusing to replace a foreign file at the MIDI socket path."};
    }
    static ZI3IPCError posix(int error, const std::string& description) {
        return {posixDomain, error, description};
    }

    const std::string& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }

private:
    std::string m_domain;
    int m_code;
};
