/*
 * Generates a repeatable signal, derives the marks it should give, and locates and compares them
 * in a capture. The offset FindStart returns is the start FirstDifference expects, so npos has to
 * be ruled out between the two.
 */
#include "livesignal.h"

#include <algorithm>
#include <string>

namespace LiveSignal
{
std::vector<int16_t> Make(std::size_t count, uint32_t seed)
{
    std::vector<int16_t> values;
    values.reserve(count);
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    int16_t value = 1;
    while (values.size() < count)
    {
        // A new value, never 0 and never the previous one.
        int16_t fresh;
        // The remainder 0 to 60000 becomes -30000 to 30000, which fits 16 bits.
        do
            fresh = static_cast<int16_t>(static_cast<int>(next() % 60001) - 30000);
        while (fresh == 0 || fresh == value);
        value = fresh;
        for (uint32_t run = 1 + next() % 4; run > 0 && values.size() < count; --run)
            values.push_back(value);
    }
    return values;
}

std::vector<uint8_t> MarksAfterSilence(const std::vector<int16_t>& values)
{
    std::vector<uint8_t> marks(values.size());
    int16_t previous = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // For 5, 5, -3 this gives 127, 128, 127.
        marks[i] = values[i] != previous ? 127 : 128;
        previous = values[i];
    }
    return marks;
}

std::size_t FindStart(const std::vector<uint8_t>& marks, const std::vector<uint8_t>& expected, std::size_t from)
{
    const std::size_t head = std::min<std::size_t>(64, expected.size());
    // Adding head to i, not subtracting it from the size, keeps the unsigned bound right when
    // marks is shorter than head.
    for (std::size_t i = from; i + head <= marks.size(); ++i)
        if (std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(head),
                       marks.begin() + static_cast<std::ptrdiff_t>(i)))
            return i;
    return std::string::npos;
}

std::size_t FirstDifference(const std::vector<uint8_t>& got, std::size_t start, const std::vector<uint8_t>& expected)
{
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (start + i >= got.size() || got[start + i] != expected[i])
            return i;
    return expected.size();
}
} // namespace LiveSignal
