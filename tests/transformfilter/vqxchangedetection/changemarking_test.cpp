/*
 * Holds every implementation of the marking to the same results. Hand-written tables fix the rules
 * for each path, and the scalar path then serves as the reference for the vector paths on random
 * signals, on streams cut into samples and on very large buffers. Each call takes the last value
 * of the sample before and returns the one to pass on, which is the only state between calls.
 * GuardedOutput surrounds the output with known bytes, so a write outside the allowed range shows
 * up. Paths that the processor lacks are skipped.
 */
#include "changemarking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace Velotra::ChangeMarking;

// One-letter names let the expected marks in the tables be read as a row beside the values.
constexpr std::uint8_t C = kMarkChanged;
constexpr std::uint8_t U = kMarkUnchanged;
// Must differ from both marks, or a stray mark written over a guard byte would go unnoticed.
constexpr std::uint8_t kGuard = 0xA5;

// GoogleTest appends the result to the test's name, so each path needs a distinct name without
// spaces or punctuation.
std::string PathName(const testing::TestParamInfo<MarkingPath>& info)
{
    switch (info.param)
    {
    case MarkingPath::Scalar:
        return "Scalar";
    case MarkingPath::Sse2:
        return "Sse2";
    case MarkingPath::Avx2:
        return "Avx2";
    case MarkingPath::Avx512:
        return "Avx512";
    }
    return "Unknown";
}

// Packs values little-endian at the given width, truncating each one.
std::vector<std::uint8_t> Pack(const std::vector<std::int32_t>& values, unsigned width)
{
    // The cast to unsigned makes the shift well defined in its bits for negative values. At width
    // 2, 0x100 becomes 00 01 and -1 becomes FF FF; higher bytes are dropped.
    std::vector<std::uint8_t> bytes;
    for (std::int32_t value : values)
        for (unsigned b = 0; b < width; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b)));
    return bytes;
}

// Output with guard bytes around the capacity handed to the marking, which
// starts `offset` bytes into the buffer.
struct GuardedOutput
{
    // In the initialiser list offset and capacity name the parameters, so bytes can be built first
    // although the members of the same names are declared after it. The extra 64 bytes catch a
    // whole 64-byte vector written past the end.
    explicit GuardedOutput(std::size_t capacity, std::size_t offset = 0)
        : bytes(offset + capacity + 64, kGuard)
        , offset(offset)
        , capacity(capacity)
    {
    }
    std::span<std::uint8_t> Span() { return {bytes.data() + offset, capacity}; }
    std::vector<std::uint8_t> Marks(std::size_t count) const
    {
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
        return {first, first + static_cast<std::ptrdiff_t>(count)};
    }
    // The argument counts from the start of the span, not of the buffer. With offset 4,
    // UntouchedFrom(3) exempts indices 4 to 6 and checks all others; UntouchedFrom(0) checks the
    // entire buffer.
    bool UntouchedFrom(std::size_t first) const
    {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if ((i < offset || i >= offset + first) && bytes[i] != kGuard)
                return false;
        return true;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t offset;
    std::size_t capacity;
};

class ChangeMarkingPath : public testing::TestWithParam<MarkingPath>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, which would otherwise execute
        // instructions the processor does not know.
        if (!ProcessorHasPath(GetParam()))
            GTEST_SKIP() << "this processor lacks the path's instructions";
    }
};

// One call and its outcome: lastBefore is the value carried in from the sample before, lastAfter
// the one to carry on. Both are full 32-bit values, whatever the width.
struct MarkCase
{
    const char* name;
    unsigned width;
    std::vector<std::int32_t> values;
    bool discontinuity;
    std::int32_t lastBefore;
    std::vector<std::uint8_t> marks;
    std::int32_t lastAfter;
};

// Long enough cases also run through the vector blocks, not only the tails.
std::vector<std::int32_t> Repeat(std::vector<std::int32_t> head, std::size_t length, std::int32_t fill)
{
    // The length must not be below that of the head, since resize would then cut the head off
    // instead of filling up.
    head.resize(length, fill);
    return head;
}

std::vector<std::uint8_t> RepeatMarks(std::vector<std::uint8_t> head, std::size_t length, std::uint8_t fill)
{
    head.resize(length, fill);
    return head;
}

TEST_P(ChangeMarkingPath, MarksTheCasesOfTheTable)
{
    // Without a discontinuity the first value is compared with lastBefore. With one, lastBefore is
    // ignored and the first mark copies the second: {5, 7, 7} gives C for 7 after 5, the first
    // mark takes that C, and the last 7 gives U. A single value has no second mark to copy and
    // gets U. Comparison is on sign-extended 32-bit values, so 0x10 at width 1 differs from a
    // carried 0x110 although their low bytes agree.
    const MarkCase cases[] = {
        {"plain", 2, {3, 4, 4, 2}, false, 3, {U, C, U, C}, 2},
        {"seed repeats second mark", 2, {5, 5, 7}, true, 3, {U, U, C}, 7},
        {"seed copies a change", 2, {5, 7, 7}, true, 3, {C, C, U}, 7},
        {"one value discontinuity", 2, {-9}, true, 3, {U}, -9},
        {"continues previous sample", 4, {9, 9, 10}, false, 9, {U, U, C}, 10},
        {"zero after construction", 1, {0, 1}, false, 0, {U, C}, 1},
        {"nonzero after construction", 1, {5}, false, 0, {C}, 5},
        {"8-bit 0xFF is -1", 1, {-1, -128, -128}, false, -1, {U, C, U}, -128},
        {"8-bit is not zero-extended", 1, {0xFF}, false, 255, {C}, -1},
        {"16-bit 0xFFFF is -1", 2, {0xFFFF, 0x8000}, false, -1, {U, C}, -32768},
        {"16-bit is not zero-extended", 2, {0xFFFF}, false, 65535, {C}, -1},
        {"32-bit compared as is", 4, {-1, 0x7FFFFFFF, INT32_MIN}, false, -1, {U, C, C}, INT32_MIN},
        {"width change keeps last value", 1, {0x10}, false, 0x110, {C}, 0x10},
        // Neighbours that differ only in a high byte of their width.
        {"16-bit high byte", 2, Repeat({0, 0x100, 0x100}, 40, 0x100), false, 0, RepeatMarks({U, C, U}, 40, U), 0x100},
        {"32-bit high byte", 4, Repeat({0, 0x1000000, 0x1000000}, 40, 0x1000000), false, 0,
         RepeatMarks({U, C, U}, 40, U), 0x1000000},
        {"long discontinuity run", 1, Repeat({7, 7}, 70, 7), true, 1, RepeatMarks({U, U}, 70, U), 7},
    };
    for (const MarkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> input = Pack(c.values, c.width);
        // The capacity is exactly the number of values, so one mark too many already lands on a
        // guard byte.
        GuardedOutput output(c.values.size());
        const MarkResult result =
            MarkChangesOn(GetParam(), input, c.width, c.discontinuity, c.lastBefore, output.Span());
        EXPECT_EQ(result.status, MarkStatus::Marked);
        EXPECT_EQ(result.count, c.values.size());
        EXPECT_EQ(output.Marks(c.values.size()), c.marks);
        EXPECT_EQ(result.lastValue, c.lastAfter);
        EXPECT_TRUE(output.UntouchedFrom(c.values.size()));
    }
}

TEST_P(ChangeMarkingPath, CountsWholeValuesOnlyAndLeavesEmptySamplesAlone)
{
    // The count is the number of bytes divided by the width, rounded down: 5 bytes at width 2 give
    // 2 marks, 7 bytes at width 4 give 1. Without a whole value the carried 5 must come back
    // unchanged, even with a discontinuity.
    struct
    {
        unsigned width;
        std::vector<std::uint8_t> input;
        bool discontinuity;
        std::size_t count;
        std::vector<std::uint8_t> marks;
        std::int32_t lastAfter;
    } const cases[] = {
        {2, {0x05, 0x00, 0x02, 0x00, 0x02}, false, 2, {U, C}, 2}, // the odd byte is ignored
        {4, {0x05, 0, 0, 0, 0x07, 0, 0}, false, 1, {U}, 5},       // three trailing bytes
        {4, {0x07, 0, 0}, true, 0, {}, 5},                        // no whole value
        {1, {}, false, 0, {}, 5},
        {2, {}, true, 0, {}, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", " << c.input.size() << " bytes");
        // Eight bytes are more than any case needs, so the check below also covers capacity that
        // was offered but must stay unused.
        GuardedOutput output(8);
        const MarkResult result = MarkChangesOn(GetParam(), c.input, c.width, c.discontinuity, 5, output.Span());
        EXPECT_EQ(result.status, MarkStatus::Marked);
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(output.Marks(c.count), c.marks);
        EXPECT_EQ(result.lastValue, c.lastAfter);
        EXPECT_TRUE(output.UntouchedFrom(c.count));
    }
}

TEST_P(ChangeMarkingPath, RefusesAnOutputTooSmallOrAnUnknownWidthWithoutWriting)
{
    // These are 200 bytes, so width 2 finds 100 values and width 1 finds 200. An output that is
    // too small still reports the count it would need, while an unsupported width reports 0.
    const std::vector<std::uint8_t> input = Pack(std::vector<std::int32_t>(100, 3), 2);
    struct
    {
        unsigned width;
        std::size_t capacity;
        MarkStatus status;
        std::size_t count;
    } const cases[] = {
        {2, 99, MarkStatus::OutputTooSmall, 100},  {2, 0, MarkStatus::OutputTooSmall, 100},
        {1, 199, MarkStatus::OutputTooSmall, 200}, {3, 200, MarkStatus::UnsupportedWidth, 0},
        {0, 200, MarkStatus::UnsupportedWidth, 0}, {2, 100, MarkStatus::Marked, 100}, // exactly enough
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", capacity " << c.capacity);
        GuardedOutput output(c.capacity);
        // The carried 42 occurs nowhere in the input, so getting it back proves that a refusal
        // left the state alone. A successful call returns 3 instead.
        const MarkResult result = MarkChangesOn(GetParam(), input, c.width, true, 42, output.Span());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.count, c.count);
        if (c.status == MarkStatus::Marked)
        {
            EXPECT_EQ(result.lastValue, 3);
            EXPECT_TRUE(output.UntouchedFrom(c.capacity));
        }
        else
        {
            EXPECT_EQ(result.lastValue, 42);
            EXPECT_TRUE(output.UntouchedFrom(0));
        }
    }
}

// Values from a small alphabet, so that runs of equal neighbours are common,
// with members that differ only in one byte of their width.
std::vector<std::int32_t> RandomSignal(std::mt19937& random, std::size_t length)
{
    // Truncation makes some members equal at smaller widths: at width 1, 0, 0x100, 0x10000 and
    // 0x1000000 all pack to the byte 0. Neighbours that differ here may therefore have to be
    // marked unchanged.
    static const std::int32_t alphabet[] = {0,      -1,     1,       0x7F,      -128,      0x100,
                                            0x7FFF, -32768, 0x10000, 0x1000000, INT32_MAX, INT32_MIN};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> run(1, 40);
    std::vector<std::int32_t> values;
    while (values.size() < length)
    {
        const std::int32_t value = alphabet[pick(random)];
        values.insert(values.end(), static_cast<std::size_t>(run(random)), value);
    }
    // The last run usually overshoots the length and is cut here; for length 0 the loop adds
    // nothing.
    values.resize(length);
    return values;
}

std::vector<std::size_t> TestLengths()
{
    std::vector<std::size_t> lengths;
    // Every length up to 140 covers each possible tail after one full 64-byte vector, and inputs
    // shorter than any vector. The longer ones lie mostly at or beside powers of two.
    for (std::size_t n = 0; n <= 140; ++n)
        lengths.push_back(n);
    for (std::size_t n : {255u, 256u, 257u, 1023u, 4095u, 4096u, 4097u, 5001u, 8191u})
        lengths.push_back(n);
    return lengths;
}

// A fixture of its own, so that it can be instantiated without the scalar path, which would only
// be compared with itself.
class VectorisedMarking : public ChangeMarkingPath
{};

TEST_P(VectorisedMarking, AgreesWithTheScalarReferenceOnRandomSignals)
{
    std::mt19937 random(20240611);
    for (unsigned width : {1u, 2u, 4u})
    {
        for (std::size_t length : TestLengths())
        {
            for (bool discontinuity : {false, true})
            {
                const std::vector<std::int32_t> values = RandomSignal(random, length);
                // Trailing bytes and an input that starts off alignment.
                const std::size_t trailing = length % width;
                // Both amounts follow from the length. Width 4 and length 7 give 3 trailing bytes
                // and a start 3 bytes into the buffer. The trailing bytes are always fewer than
                // the width, so they never form another value.
                const std::size_t offset = length % 4;
                std::vector<std::uint8_t> buffer(offset);
                const std::vector<std::uint8_t> packed = Pack(values, width);
                buffer.insert(buffer.end(), packed.begin(), packed.end());
                buffer.insert(buffer.end(), trailing, 0x5A);
                const std::span<const std::uint8_t> input(buffer.data() + offset, packed.size() + trailing);
                // A random pick would equal the first value only about once in 12 times. Taking
                // values[0] in about half the runs makes an unchanged first value common enough to
                // be tested.
                const std::int32_t lastBefore = length > 0 && random() % 2 ? values[0] : RandomSignal(random, 1)[0];

                SCOPED_TRACE(testing::Message()
                             << "width " << width << ", length " << length << ", discontinuity " << discontinuity);
                // Outputs at every offset within a vector's alignment.
                const std::size_t outputOffset = random() % 32;
                GuardedOutput expected(length);
                GuardedOutput actual(length, outputOffset);
                // The reference gets the same input and carried value but its own buffer, so the
                // comparison below covers marks, count and last value independently of the
                // output's alignment.
                const MarkResult reference =
                    MarkChangesOn(MarkingPath::Scalar, input, width, discontinuity, lastBefore, expected.Span());
                const MarkResult result =
                    MarkChangesOn(GetParam(), input, width, discontinuity, lastBefore, actual.Span());
                ASSERT_EQ(result.status, MarkStatus::Marked);
                ASSERT_EQ(result.count, reference.count);
                ASSERT_EQ(result.lastValue, reference.lastValue);
                ASSERT_EQ(actual.Marks(length), expected.Marks(length));
                ASSERT_TRUE(actual.UntouchedFrom(length));
            }
        }
    }
}

TEST_P(VectorisedMarking, CarriesTheComparisonAcrossSamples)
{
    // A stream cut into samples at random points marks as the whole stream does.
    std::mt19937 random(7);
    for (unsigned width : {1u, 2u, 4u})
    {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const std::vector<std::int32_t> values = RandomSignal(random, 20000);
        const std::vector<std::uint8_t> input = Pack(values, width);
        // The whole stream is marked in one call, starting from the same carried 0 as the first
        // piece below.
        GuardedOutput whole(values.size());
        const MarkResult reference = MarkChangesOn(MarkingPath::Scalar, input, width, false, 0, whole.Span());

        std::vector<std::uint8_t> pieces(values.size());
        // Zero is a possible cut, so empty samples occur in mid-stream and must hand the carried
        // value through.
        std::uniform_int_distribution<std::size_t> cut(0, 300);
        std::int32_t lastValue = 0;
        std::size_t done = 0;
        while (done < values.size())
        {
            // The last piece is limited to what remains, so the pieces cover the stream exactly.
            const std::size_t n = std::min(cut(random), values.size() - done);
            // Positions count values: the input offset is scaled by the width, while the output
            // has one byte per value. The output span has no room to spare.
            const MarkResult result = MarkChangesOn(GetParam(), std::span(input).subspan(done * width, n * width),
                                                    width, false, lastValue, std::span(pieces).subspan(done, n));
            ASSERT_EQ(result.count, n);
            // Without this hand-over the first mark of the next piece would be compared with a
            // stale value.
            lastValue = result.lastValue;
            done += n;
        }
        EXPECT_EQ(pieces, whole.Marks(values.size()));
        EXPECT_EQ(lastValue, reference.lastValue);
    }
}

TEST_P(VectorisedMarking, StreamsLargeBuffersPastTheCachesWithTheSameMarks)
{
    // Buffers above the footprint take the non-temporal stores.
    std::mt19937 random(11);
    for (unsigned width : {1u, 2u, 4u})
    {
        // Each value reads width bytes and writes one, so dividing by width + 1 gives the length
        // that fills the footprint. The extra 77 values make up for the rounding, go past the
        // limit and leave an odd tail.
        const std::size_t length = kStreamingFootprint / (width + 1) + 77;
        const std::vector<std::uint8_t> input = Pack(RandomSignal(random, length), width);
        GuardedOutput expected(length);
        const MarkResult reference = MarkChangesOn(MarkingPath::Scalar, input, width, true, 0, expected.Span());
        // Non-temporal vector stores need aligned addresses, so different output offsets test how
        // a path reaches alignment before it uses them.
        for (std::size_t outputOffset : {0u, 1u, 45u})
        {
            SCOPED_TRACE(testing::Message() << "width " << width << ", output offset " << outputOffset);
            GuardedOutput actual(length, outputOffset);
            const MarkResult result = MarkChangesOn(GetParam(), input, width, true, 0, actual.Span());
            ASSERT_EQ(result.count, length);
            ASSERT_EQ(result.lastValue, reference.lastValue);
            // Comparing inside ASSERT_TRUE keeps a mismatch from printing the contents of these
            // very large vectors.
            ASSERT_TRUE(actual.Marks(length) == expected.Marks(length));
            ASSERT_TRUE(actual.UntouchedFrom(length));
        }
    }
}

// Separate from the marking fixture so that counting is tested on all four paths, the scalar one
// included; std::count gives the expected number.
class ChangedMarkCount : public ChangeMarkingPath
{};

TEST_P(ChangedMarkCount, CountsTheChangedMarksOfAnyBuffer)
{
    std::mt19937 random(5);
    // Mostly marks, with other bytes (126, 255, 0) that must not count.
    const std::uint8_t bytes[] = {C, C, C, U, U, 126, 255, 0};
    std::vector<std::size_t> lengths = TestLengths();
    // All changed: more than 255 vectors must not overflow a byte counter.
    lengths.push_back(255 * 64 * 3 + 5);
    // The last length is 48965 bytes: 765 vectors of 64 bytes, or three times 255, plus a tail of
    // 5. A byte counter that gains one per vector is full after 255, so it must be emptied into a
    // wider sum in between.
    for (std::size_t length : lengths)
    {
        for (bool allChanged : {false, true})
        {
            std::vector<std::uint8_t> buffer(length + 64);
            const std::size_t offset = random() % 64;
            // Bytes outside the span are filled as well, so with allChanged a path that reads past
            // either end counts too many.
            for (std::uint8_t& b : buffer)
                b = allChanged ? C : bytes[random() % std::size(bytes)];
            const std::span<const std::uint8_t> marks(buffer.data() + offset, length);
            SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << offset);
            ASSERT_EQ(CountChangedMarksOn(GetParam(), marks),
                      static_cast<std::size_t>(std::count(marks.begin(), marks.end(), C)));
        }
    }
}

// All paths are listed whatever the processor; SetUp then skips the ones that cannot run here.
const auto kAllPaths = testing::Values(MarkingPath::Scalar, MarkingPath::Sse2, MarkingPath::Avx2, MarkingPath::Avx512);

INSTANTIATE_TEST_SUITE_P(Paths, ChangeMarkingPath, kAllPaths, PathName);
INSTANTIATE_TEST_SUITE_P(Paths, ChangedMarkCount, kAllPaths, PathName);
INSTANTIATE_TEST_SUITE_P(Paths, VectorisedMarking,
                         testing::Values(MarkingPath::Sse2, MarkingPath::Avx2, MarkingPath::Avx512), PathName);

TEST(ChangeMarking, TakesTheWidestPathAnyProcessorHas)
{
    // The features are given by hand, so the choice can be tested for processors other than this
    // one. The flags stand for AVX2, AVX-512F and AVX-512BW in that order. With none set the
    // answer is SSE2, and both AVX-512 flags suffice without the AVX2 one.
    struct
    {
        ProcessorFeatures features;
        MarkingPath path;
    } const cases[] = {
        {{false, false, false}, MarkingPath::Sse2}, {{true, false, false}, MarkingPath::Avx2},
        {{true, true, false}, MarkingPath::Avx2}, // AVX-512F alone lacks the byte compares
        {{true, true, true}, MarkingPath::Avx512},  {{false, true, true}, MarkingPath::Avx512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.features.avx2 << c.features.avx512f << c.features.avx512bw);
        EXPECT_EQ(WidestMarkingPath(c.features), c.path);
    }
}

TEST(ChangeMarking, SelectsOnlyAPathThisProcessorHas)
{
    // Asks the processor through the compiler's built-ins, as a source independent of the
    // functions under test.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    EXPECT_TRUE(ProcessorHasPath(MarkingPath::Scalar));
    EXPECT_TRUE(ProcessorHasPath(MarkingPath::Sse2));
    EXPECT_EQ(ProcessorHasPath(MarkingPath::Avx2), avx2);
    EXPECT_EQ(ProcessorHasPath(MarkingPath::Avx512), avx512);
    EXPECT_TRUE(ProcessorHasPath(SelectedMarkingPath()));
    // The chosen path must be the widest one available, not merely one that runs.
    EXPECT_EQ(SelectedMarkingPath(), avx512 ? MarkingPath::Avx512 : avx2 ? MarkingPath::Avx2 : MarkingPath::Sse2);

    const std::vector<std::uint8_t> input = Pack({1, 1, 2}, 1);
    std::vector<std::uint8_t> output(3);
    // Goes through the entry points that choose the path themselves. From a carried 0, the values
    // 1, 1, 2 give changed, unchanged, changed, hence a count of 2.
    const MarkResult result = MarkChanges(input, 1, false, 0, output);
    EXPECT_EQ(output, (std::vector<std::uint8_t>{C, U, C}));
    EXPECT_EQ(result.lastValue, 2);
    EXPECT_EQ(CountChangedMarks(output), 2u);
}

} // namespace
