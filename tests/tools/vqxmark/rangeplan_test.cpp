// The plans of ranges: every value in exactly one range, ranges of at
// least the least size once an input is split, shares of a batch that cover
// it in order, and the figures of ranges adding up to the whole input's.

#include "ranges/rangeplan.h"

#include <gtest/gtest.h>

using namespace Velotra::Mark;

TEST(RangePlan, RangesCoverEveryValueOnceAndKeepTheirLeastSize)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    const struct
    {
        std::uint64_t values, frameBytes;
        unsigned pieces;
        std::size_t ranges;
    } cases[] = {
        {0, 2, 8, 1},             // no values: one empty range
        {1000, 2, 8, 1},          // far below a range's size
        {64 * kMiB - 1, 2, 8, 1}, // one value short of two ranges
        {64 * kMiB, 2, 8, 2},     // 128 MiB: two
        {800000000, 2, 8, 8},     // capped by the pieces
        {800000000, 2, 1, 1},
        {3000000001, 4, 7, 7}, // a 12 GB file of 32-bit values
        {34000000, 4, 8, 2},   // stereo 16-bit frames
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.values) + " values of " + std::to_string(c.frameBytes) + " bytes");
        const std::vector<ValueRange> ranges = SplitValues(c.values, c.frameBytes, c.pieces);
        ASSERT_EQ(ranges.size(), c.ranges);
        std::uint64_t next = 0;
        for (const ValueRange& r : ranges)
        {
            EXPECT_EQ(r.first, next);
            if (ranges.size() > 1)
            {
                EXPECT_GE(r.count * c.frameBytes, kMinRangeBytes);
            }
            next = r.first + r.count;
        }
        EXPECT_EQ(next, c.values);
    }
}

TEST(RangePlan, SharesOfABatchAreContiguousAndCoverIt)
{
    // Ranges of a batch (bytes each, in order) dealt to shards by where they start.
    const std::vector<std::uint64_t> sizes = {700, 100, 100, 100, 1000, 50, 950, 1};
    std::uint64_t total = 0;
    for (const std::uint64_t s : sizes)
        total += s;
    for (const unsigned shards : {1u, 2u, 3u, 8u, 20u})
    {
        unsigned last = 1;
        std::uint64_t at = 0;
        for (const std::uint64_t s : sizes)
        {
            const unsigned shard = ShardOf(at, total, shards);
            EXPECT_GE(shard, last) << shards << " shards";
            EXPECT_LE(shard, shards);
            last = shard;
            at += s;
        }
        EXPECT_EQ(ShardOf(0, total, shards), 1u);
        EXPECT_EQ(ShardOf(total - 1, total, shards), shards);
    }
    EXPECT_EQ(RunPieces(100, 800, 8), 1u);
    EXPECT_EQ(RunPieces(800, 800, 8), 8u);
    EXPECT_EQ(RunPieces(1, 800, 8), 1u);
    EXPECT_EQ(RunPieces(500, 800, 8), 5u);
}

TEST(RangePlan, FiguresOfRangesAddUpToTheWholeInputs)
{
    MarkFigures whole;
    AddRangeFigures(whole, {100, 0, 1, 0, -1, -1}, 0);  // no change in the first range
    AddRangeFigures(whole, {100, 3, 1, 0, 5, 90}, 100); // changes at 105 and 190
    AddRangeFigures(whole, {50, 1, 1, 0, 0, 0}, 200);   // a change on the edge
    EXPECT_EQ(whole.values, 250u);
    EXPECT_EQ(whole.changes, 4u);
    EXPECT_EQ(whole.samples, 3u);
    EXPECT_EQ(whole.firstChange, 105);
    EXPECT_EQ(whole.lastChange, 200);
}
