#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <variant>

// The service's error for every MIDI system step and for its own refusals. A failed step keeps
// the sequencer's status code (ALSA's negative error number) and names the operation, so the
// user reads the same "<operation> failed (OSStatus <n>)" line whatever went wrong underneath.
class MIDIError final : public std::exception {
public:
    struct Status {
        std::int32_t code = 0;
        std::string operation;
    };
    struct Message {
        std::string text;
    };

    static MIDIError status(std::int32_t code, std::string operation) {
        return MIDIError(Status{code, std::move(operation)});
    }
    static MIDIError message(std::string text) { return MIDIError(Message{std::move(text)}); }

    const std::variant<Status, Message>& kind() const noexcept { return m_kind; }
    const std::string& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    explicit MIDIError(std::variant<Status, Message> kind) : m_kind(std::move(kind)) {
        if (const auto* failed = std::get_if<Status>(&m_kind)) {
            m_description = failed->operation + " failed (OSStatus " + std::to_string(failed->code) + ")";
        } else {
            m_description = std::get<Message>(m_kind).text;
        }
    }

    std::variant<Status, Message> m_kind;
    std::string m_description;
};
