#pragma once

#include <exception>

// The failure of reading one controller report. Each case has the fixed text shown in logs.
class ZI3PacketError final : public std::exception {
public:
    enum class Kind {
        emptyPacket,
        truncatedDigitalReport,
        truncatedAnalogReport,
        truncatedMIDIReport,
        truncatedDeviceInfo,
    };

    explicit ZI3PacketError(Kind kind) noexcept : m_kind(kind) {}

    Kind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override { return description(m_kind); }

    static const char* description(Kind kind) noexcept;

    friend bool operator==(const ZI3PacketError& left, const ZI3PacketError& right) noexcept {
        return left.m_kind == right.m_kind;
    }

private:
    Kind m_kind;
};
