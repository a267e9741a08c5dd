/*
 * Plans ranges with integer arithmetic alone and keeps no state, so equal arguments give equal
 * plans. SplitValues cuts an input into contiguous ranges, RunPieces and ShardOf share out graphs
 * and shards by bytes, and AddRangeFigures folds the ranges' results together again.
 */
#include "ranges/rangeplan.h"

#include <algorithm>

namespace Velotra::Mark
{

std::vector<ValueRange> SplitValues(std::uint64_t values, std::uint64_t frameBytes, unsigned pieces)
{
    // Rounds down: 48,000,000 values of 4 bytes hold 2.86 minimum ranges, so 2 are made even when
    // 4 pieces are allowed.
    const std::uint64_t byBytes = frameBytes != 0 ? values * frameBytes / kMinRangeBytes : 0;
    const std::uint64_t count = std::clamp<std::uint64_t>(byBytes, 1, std::max(1u, pieces));
    std::vector<ValueRange> ranges;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        // 128-bit products: values x i may pass 64 bits for long recordings.
        const auto at = [&](std::uint64_t k) {
            // Each range ends where the next starts, so rounding leaves no gap: 10 values in 3
            // ranges start at 0, 3 and 6 and count 3, 3 and 4.
            return static_cast<std::uint64_t>(static_cast<unsigned __int128>(values) * k / count);
        };
        ranges.push_back({at(i), at(i + 1) - at(i)});
    }
    return ranges;
}

unsigned RunPieces(std::uint64_t bytes, std::uint64_t totalBytes, unsigned graphs)
{
    if (totalBytes == 0 || graphs <= 1)
        return 1;
    // 30 of 100 bytes with 4 graphs gives (120 + 99) / 100 = 2.
    const auto share =
        static_cast<std::uint64_t>((static_cast<unsigned __int128>(bytes) * graphs + totalBytes - 1) / totalBytes);
    return static_cast<unsigned>(std::clamp<std::uint64_t>(share, 1, graphs));
}

unsigned ShardOf(std::uint64_t startByte, std::uint64_t totalBytes, unsigned shards)
{
    if (totalBytes == 0)
        return 1;
    const auto shard = static_cast<std::uint64_t>(static_cast<unsigned __int128>(startByte) * shards / totalBytes);
    return static_cast<unsigned>(std::min<std::uint64_t>(shard, shards - 1)) + 1;
}

void AddRangeFigures(MarkFigures& whole, const MarkFigures& range, std::uint64_t first)
{
    whole.values += range.values;
    whole.changes += range.changes;
    whole.samples += range.samples;
    whole.foreign += range.foreign;
    if (range.firstChange >= 0)
    {
        // A range counts its changes from its own start, and a negative index means it has none.
        const std::int64_t at = static_cast<std::int64_t>(first) + range.firstChange;
        whole.firstChange = whole.firstChange < 0 ? at : std::min(whole.firstChange, at);
    }
    if (range.lastChange >= 0)
        whole.lastChange = std::max(whole.lastChange, static_cast<std::int64_t>(first) + range.lastChange);
}

} // namespace Velotra::Mark
