// What one controller event costs on its way to a MIDI message, for a switch press, a switch
// release and a pedal move: Report* from the USB report through the report parser and the mapping
// engine's decision, Engine* the engine's decision alone. Each benchmark's Time is per event (a
// timed batch divided by its events), and the counter allocations_per_event counts heap
// allocations in the timed part only. Run with `make bench`; see README.md beside this file.

#include "Engine/ZI3MIDIMappingEngine.h"
#include "Protocol/ZI3PacketParser.h"

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

// Every allocation of this program goes through here, so that a timed section can tell how many
// it made. Only this program replaces the global operator new. The replacements stay out of line:
// inlined, GCC would pair a free() with a call of operator new and warn of a mismatch.
namespace {
std::atomic<std::size_t> allocationCount{0};
}

[[gnu::noinline]] void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete[](void* block) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t switchCount = 8;

// Eight momentary control changes and eight toggles would behave alike here; a mix shows the
// common paths: momentary and toggle control changes, a note, a program change.
ZI3MIDIPreset benchmarkPreset() {
    ZI3MIDIPreset preset;
    preset.version = 1;
    preset.id = ZI3UUID::fromString("00000000-0000-0000-0000-00000000BE00").value();
    preset.name = "Benchmark";
    preset.defaultChannel = 1;
    for (std::int64_t index = 1; index <= static_cast<std::int64_t>(switchCount); ++index) {
        ZI3SwitchMapping mapping;
        mapping.index = index;
        mapping.type = index == 7 ? ZI3MIDIAction::note : ZI3MIDIAction::cc;
        mapping.behavior = index <= 4 ? ZI3SwitchBehavior::toggle : ZI3SwitchBehavior::momentary;
        mapping.channel = 1;
        mapping.number = 19 + index;
        mapping.onValue = 127;
        mapping.offValue = 0;
        preset.switches.push_back(mapping);
    }
    ZI3ExpressionMapping pedal;
    pedal.channel = 1;
    pedal.controller = 11;
    pedal.rawMinimum = 40;
    pedal.rawMaximum = 613;
    pedal.inverted = false;
    preset.expression = pedal;
    return preset;
}

using Events = std::array<ZI3Event, switchCount>;
using Reports = std::vector<std::vector<std::uint8_t>>;

template <typename Event>
Events switchEvents() {
    Events events;
    for (std::size_t position = 0; position < switchCount; ++position) {
        events[position] = Event{static_cast<std::int64_t>(position + 1)};
    }
    return events;
}

// Switches 1 to 8 sit at bits 4 to 7 and 0 to 3 of a digital report.
constexpr std::array<int, switchCount> switchBits{4, 5, 6, 7, 0, 1, 2, 3};

// Digital reports that press switches 1 to 8 one after the other, or release them again; each
// report yields exactly one event.
Reports digitalReports(bool pressing) {
    Reports reports;
    std::uint16_t bits = pressing ? 0 : 0xFF;
    for (const int bit : switchBits) {
        bits = static_cast<std::uint16_t>(pressing ? (bits | (1u << bit)) : (bits & ~(1u << bit)));
        reports.push_back(
            {0x04, static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)});
    }
    return reports;
}

// Pedal readings far enough apart that every one passes the parser's dead band and is a new MIDI
// value for the engine; the second series lies between the readings of the first.
std::array<std::uint16_t, switchCount> pedalReadings(std::uint16_t offset) {
    std::array<std::uint16_t, switchCount> readings;
    for (std::size_t position = 0; position < switchCount; ++position) {
        readings[position] = static_cast<std::uint16_t>(100 + 60 * position + offset);
    }
    return readings;
}

Events pedalEvents(std::uint16_t offset) {
    Events events;
    const auto readings = pedalReadings(offset);
    for (std::size_t position = 0; position < switchCount; ++position) {
        events[position] = ZI3AnalogChanged{3, readings[position], readings[position] / 1024.0};
    }
    return events;
}

// Analog reports moving only channel 3, the pedal (big-endian at bytes 5 and 6).
Reports pedalReports(std::uint16_t offset) {
    Reports reports;
    for (const std::uint16_t raw : pedalReadings(offset)) {
        reports.push_back(
            {0x03, 0, 0, 0, 0, static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF)});
    }
    return reports;
}

struct EngineOnly {
    ZI3MIDIMappingEngine engine{benchmarkPreset()};

    void feed(const Events& events) {
        for (const ZI3Event& event : events) {
            benchmark::DoNotOptimize(engine.message(event));
        }
    }
};

struct ReportToMIDI {
    ZI3PacketParser parser;
    ZI3MIDIMappingEngine engine{benchmarkPreset()};
    // Kept from report to report, as the device session keeps it, so parsing allocates nothing.
    std::vector<ZI3Event> events = std::vector<ZI3Event>(16);

    void feed(const Reports& reports) {
        for (const std::vector<std::uint8_t>& report : reports) {
            parser.parse(report, events);
            for (const ZI3Event& event : events) {
                benchmark::DoNotOptimize(engine.message(event));
            }
        }
    }
};

// Times the `timed` batch after the untimed one has brought parser and engine into the state the
// batch needs (released before a press, pressed before a release, the pedal elsewhere before a
// move). Each batch holds one event per entry.
template <typename Path, typename Batch>
void timeBatches(benchmark::State& state, const Batch& timed, const Batch& untimed) {
    Path path;
    std::size_t allocations = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        path.feed(untimed);
        const std::size_t allocationsBefore = allocationCount.load(std::memory_order_relaxed);
        const Clock::time_point start = Clock::now();
        path.feed(timed);
        const Clock::time_point end = Clock::now();
        allocations += allocationCount.load(std::memory_order_relaxed) - allocationsBefore;
        events += timed.size();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / timed.size());
    }
    state.counters["allocations_per_event"] = static_cast<double>(allocations) / static_cast<double>(events);
}

void EngineSwitchPress(benchmark::State& state) {
    timeBatches<EngineOnly>(state, switchEvents<ZI3SwitchPressed>(), switchEvents<ZI3SwitchReleased>());
}

void EngineSwitchRelease(benchmark::State& state) {
    timeBatches<EngineOnly>(state, switchEvents<ZI3SwitchReleased>(), switchEvents<ZI3SwitchPressed>());
}

void EnginePedalMove(benchmark::State& state) {
    timeBatches<EngineOnly>(state, pedalEvents(0), pedalEvents(30));
}

void ReportSwitchPress(benchmark::State& state) {
    timeBatches<ReportToMIDI>(state, digitalReports(true), digitalReports(false));
}

void ReportSwitchRelease(benchmark::State& state) {
    timeBatches<ReportToMIDI>(state, digitalReports(false), digitalReports(true));
}

void ReportPedalMove(benchmark::State& state) {
    timeBatches<ReportToMIDI>(state, pedalReports(0), pedalReports(30));
}

constexpr int repetitions = 9;

} // namespace

#define ZI3_PER_EVENT_BENCHMARK(name)                                                                        \
    BENCHMARK(name)                                                                                          \
        ->UseManualTime()                                                                                    \
        ->MinTime(0.05)                                                                                      \
        ->Repetitions(repetitions)                                                                           \
        ->ReportAggregatesOnly(true)                                                                         \
        ->Unit(benchmark::kNanosecond)

ZI3_PER_EVENT_BENCHMARK(ReportSwitchPress);
ZI3_PER_EVENT_BENCHMARK(ReportSwitchRelease);
ZI3_PER_EVENT_BENCHMARK(ReportPedalMove);
ZI3_PER_EVENT_BENCHMARK(EngineSwitchPress);
ZI3_PER_EVENT_BENCHMARK(EngineSwitchRelease);
ZI3_PER_EVENT_BENCHMARK(EnginePedalMove);

BENCHMARK_MAIN();
