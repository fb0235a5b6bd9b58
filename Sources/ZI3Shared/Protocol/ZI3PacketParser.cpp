#include "Protocol/ZI3PacketParser.h"

#include "Protocol/ZI3DeviceProtocol.h"
#include "Protocol/ZI3PacketError.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Bit n of the digital report carries this switch; the lamps use the same permutation.
constexpr std::array<std::int64_t, 9> switchIndexForBit{5, 6, 7, 8, 1, 2, 3, 4, 9};
// Bits 9 to 15 belong to no switch.
constexpr std::uint16_t switchBitsMask = 0x1FF;
// The raw value that the normalized value reaches 1.0 at.
constexpr double analogFullScale = 1024.0;

constexpr std::size_t digitalReportSize = 3;
constexpr std::size_t analogReportSize = 7;
constexpr std::size_t midiReportHeaderSize = 3;

void parseMIDI(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events) {
    if (report.size() < midiReportHeaderSize ||
        report.size() - midiReportHeaderSize < static_cast<std::size_t>(report[2])) {
        throw ZI3PacketError(ZI3PacketError::Kind::truncatedMIDIReport);
    }
    const auto payload = report.subspan(midiReportHeaderSize, report[2]);
    events.emplace_back(
        ZI3MIDIReceived{report[1], std::vector<std::uint8_t>(payload.begin(), payload.end())});
}

} // namespace

std::vector<ZI3Event> ZI3PacketParser::parse(std::span<const std::uint8_t> report) {
    std::vector<ZI3Event> events;
    parse(report, events);
    return events;
}

void ZI3PacketParser::parse(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events) {
    events.clear();
    try {
        parseInto(report, events);
    } catch (...) {
        events.clear();
        throw;
    }
}

void ZI3PacketParser::parseInto(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events) {
    if (report.empty()) {
        throw ZI3PacketError(ZI3PacketError::Kind::emptyPacket);
    }
    const std::optional<ZI3Command> command = zi3::commandFromRawValue(report[0]);
    if (!command) {
        events.emplace_back(ZI3UnknownPacket{std::vector<std::uint8_t>(report.begin(), report.end())});
        return;
    }
    switch (*command) {
    case ZI3Command::getDeviceInfo:
        events.emplace_back(ZI3DeviceInfoReceived{ZI3DeviceInfo::fromBytes(report.subspan(1))});
        return;
    case ZI3Command::readAnalog:
        parseAnalog(report, events);
        return;
    case ZI3Command::readDigitalIO:
        parseDigital(report, events);
        return;
    case ZI3Command::midiRead:
        parseMIDI(report, events);
        return;
    case ZI3Command::readEncoder:
    case ZI3Command::writeDigitalIO:
    case ZI3Command::midiWrite:
    case ZI3Command::audioParameters:
    case ZI3Command::automaticMessages:
    case ZI3Command::dimLEDs:
        break;
    }
}

void ZI3PacketParser::parseDigital(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events) {
    if (report.size() < digitalReportSize) {
        throw ZI3PacketError(ZI3PacketError::Kind::truncatedDigitalReport);
    }
    const auto bits = static_cast<std::uint16_t>(report[1] | (report[2] << 8));
    const auto changed = static_cast<std::uint16_t>((m_digitalState ^ bits) & switchBitsMask);
    // Bit order, not switch order: a chord of presses comes out as the controller packs it.
    for (std::size_t bit = 0; bit < switchIndexForBit.size(); ++bit) {
        const auto mask = static_cast<std::uint16_t>(1u << bit);
        if ((changed & mask) == 0) {
            continue;
        }
        if ((bits & mask) != 0) {
            events.emplace_back(ZI3SwitchPressed{switchIndexForBit[bit]});
        } else {
            events.emplace_back(ZI3SwitchReleased{switchIndexForBit[bit]});
        }
    }
    // Stored only once the events exist, so that a failed allocation leaves the state as it was.
    m_digitalState = bits;
}

void ZI3PacketParser::parseAnalog(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events) {
    if (report.size() < analogReportSize) {
        throw ZI3PacketError(ZI3PacketError::Kind::truncatedAnalogReport);
    }
    auto newState = m_analogState;
    for (std::size_t channel = 1; channel <= analogChannelCount; ++channel) {
        const auto value = static_cast<std::uint16_t>((report[2 * channel - 1] << 8) | report[2 * channel]);
        std::optional<std::uint16_t>& stored = newState[channel - 1];
        // The stored value is the last one reported, not the last one seen, so a slow drift is
        // reported once it adds up past the dead band.
        if (stored && std::abs(static_cast<int>(value) - static_cast<int>(*stored)) <= analogDeadBand) {
            continue;
        }
        stored = value;
        events.emplace_back(ZI3AnalogChanged{static_cast<std::int64_t>(channel), value,
                                             std::min(static_cast<double>(value) / analogFullScale, 1.0)});
    }
    m_analogState = newState;
}
