#pragma once

#include "Protocol/ZI3Event.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Turns the controller's reports into events, one report at a time. It remembers the last switch bits
// and the last reported analog values so that only changes become events; one parser lives as long as
// one connection to the controller.
class ZI3PacketParser {
public:
    static constexpr std::size_t analogChannelCount = 3;

    ZI3PacketParser() noexcept = default;

    // The events of one whole report, in order, possibly none. Throws ZI3PacketError and then leaves
    // the parser exactly as it was.
    std::vector<ZI3Event> parse(std::span<const std::uint8_t> report);

    // The same, into a list the caller keeps from report to report: it is emptied first and then
    // filled, so once its capacity has grown, switch and pedal reports allocate nothing. After a
    // throw the list is empty.
    void parse(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events);

    std::uint16_t digitalState() const noexcept { return m_digitalState; }
    const std::array<std::optional<std::uint16_t>, analogChannelCount>& analogState() const noexcept {
        return m_analogState;
    }

private:
    // An analog channel reports only a move larger than this, so that pedal noise stays quiet.
    static constexpr int analogDeadBand = 10;

    void parseInto(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events);
    void parseDigital(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events);
    void parseAnalog(std::span<const std::uint8_t> report, std::vector<ZI3Event>& events);

    std::uint16_t m_digitalState = 0;
    std::array<std::optional<std::uint16_t>, analogChannelCount> m_analogState{};
};
