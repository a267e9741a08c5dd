#pragma once
// A known live signal and the marks it must give. The feeder pads with
// silence (zeros), so the signal has no zero value: its first value changes,
// and its runs of 1 to 4 equal values make a mark pattern that a lost,
// doubled or reordered value breaks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LiveSignal
{
// count values from seed, none of them 0.
std::vector<int16_t> Make(std::size_t count, uint32_t seed);
// The marks of values after silence: 127 where a value differs from the one
// before (the first always does), else 128.
std::vector<uint8_t> MarksAfterSilence(const std::vector<int16_t>& values);
// Where the signal's marks start in captured marks: the first place at or
// after from where its first 64 marks (or all, when fewer) follow; npos when
// none.
std::size_t FindStart(const std::vector<uint8_t>& marks, const std::vector<uint8_t>& expected, std::size_t from = 0);
// The first index where got (from start) differs from expected, or
// expected.size() when all match; got shorter counts as a difference.
std::size_t FirstDifference(const std::vector<uint8_t>& got, std::size_t start, const std::vector<uint8_t>& expected);
} // namespace LiveSignal
