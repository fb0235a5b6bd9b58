#pragma once

#include <QSize>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

// What a view works out for each value of the pedal (a fitted text, the area it paints), worked out once
// per value for the resolution of fonts it was worked out at. The values come from a small range; past
// that many, all are worked out again. A reference it gives stays good until the memo is cleared or
// takes a value past the range.
template <typename Result>
class PerformanceValueMemo final {
public:
    // The result for `value` at `dotsPerInch`, made by `make()` when not kept.
    template <typename Make>
    const Result& get(std::int64_t value, const QSize& dotsPerInch, Make&& make) {
        if (dotsPerInch != m_dotsPerInch) {
            m_results.clear();
            m_dotsPerInch = dotsPerInch;
        }
        if (const auto found = m_results.find(value); found != m_results.end()) {
            return found->second;
        }
        if (m_results.size() >= kept) {
            m_results.clear();
        }
        return m_results.emplace(value, std::forward<Make>(make)()).first->second;
    }

    void clear() { m_results.clear(); }

    static constexpr std::size_t kept = 256;

private:
    std::unordered_map<std::int64_t, Result> m_results;
    QSize m_dotsPerInch;
};
