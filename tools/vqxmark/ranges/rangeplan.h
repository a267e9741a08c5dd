#pragma once
// Ranges of whole values (whole frames) of an input: how one run splits an
// input among its graphs, how the shards of a scheduler split a batch, and
// how the figures of ranges add up to the whole input's. Plans depend only
// on the sizes and counts given, never on the machine.

#include "output/marksummary.h"

#include <cstdint>
#include <vector>

namespace Velotra::Mark
{

// A range keeps its graph busy long enough to be worth one: at least this
// much input (one range when the input is smaller).
inline constexpr std::uint64_t kMinRangeBytes = 64ull << 20;

struct ValueRange
{
    std::uint64_t first = 0; // value index (frame index of the file)
    std::uint64_t count = 0;
};

// values split into at most pieces ranges of at least kMinRangeBytes of
// input each (frameBytes of input per value); range i of p starts at value
// values x i / p. An input of no values is one empty range.
std::vector<ValueRange> SplitValues(std::uint64_t values, std::uint64_t frameBytes, unsigned pieces);

// The pieces an input of bytes takes of graphs among inputs of totalBytes:
// its share of the graphs, rounded up (at least 1, at most graphs).
unsigned RunPieces(std::uint64_t bytes, std::uint64_t totalBytes, unsigned graphs);

// The shard (from 1 to shards) that takes the range starting startByte
// bytes into a batch of totalBytes, so that each shard gets a contiguous
// share of about totalBytes / shards.
unsigned ShardOf(std::uint64_t startByte, std::uint64_t totalBytes, unsigned shards);

// Adds the figures of a range that starts at value first to the figures of
// the ranges before it (first and last change as value indexes of the input).
void AddRangeFigures(MarkFigures& whole, const MarkFigures& range, std::uint64_t first);

} // namespace Velotra::Mark
