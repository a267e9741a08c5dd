// The marking kernels against a plain reference on random buffers: random
// lengths, widths, discontinuities, carried values, and input and output at
// every alignment, each buffer ending where its allocation ends so that a
// read or write past it is a sanitizer report.
#include "changemarking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace Velotra::ChangeMarking;

// The tests loop over this list, so a path the processor lacks is skipped rather than failed.
std::vector<MarkingPath> PathsOfThisProcessor()
{
    std::vector<MarkingPath> paths;
    for (const MarkingPath path : {MarkingPath::Scalar, MarkingPath::Sse2, MarkingPath::Avx2, MarkingPath::Avx512})
        if (ProcessorHasPath(path))
            paths.push_back(path);
    return paths;
}

// Bytes at a chosen misalignment, with nothing behind the last one.
class TightBuffer
{
public:
    // The block is offset + size bytes long and the data starts offset bytes in: the offset varies
    // the alignment while the last data byte stays the last allocated one. The bytes start
    // uninitialised.
    TightBuffer(std::size_t offset, std::size_t size)
        : m_storage(new std::uint8_t[offset + size])
        , m_data(m_storage.get() + offset)
        , m_size(size)
    {
    }
    // Hands out writable bytes even from a const buffer, so the tests can keep buffers const and
    // still fill them.
    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<std::uint8_t> span() const { return {m_data, m_size}; }

private:
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint8_t* m_data;
    std::size_t m_size;
};

// Reads value i as little-endian and sign-extends it to 32 bits: with width 2, the bytes 34 FF
// give 0xFF34, which is -204.
std::int32_t Value(const std::uint8_t* in, std::size_t i, unsigned width)
{
    switch (width)
    {
    case 1:
        return static_cast<std::int8_t>(in[i]);
    case 2:
        return static_cast<std::int16_t>(in[2 * i] | in[2 * i + 1] << 8);
    default:
        // The top byte is made unsigned before the shift, since a byte of 0x80 or more moved up 24
        // bits does not fit a signed int.
        return static_cast<std::int32_t>(in[4 * i] | in[4 * i + 1] << 8 | in[4 * i + 2] << 16 |
                                         static_cast<std::uint32_t>(in[4 * i + 3]) << 24);
    }
}

// What the marks mean, written out value by value.
MarkResult Reference(std::span<const std::uint8_t> input, unsigned width, bool discontinuity, std::int32_t last,
                     std::vector<std::uint8_t>& marks)
{
    // Width is tested before the division, so 0 is refused too; the carried value goes back
    // untouched here and for an input without a whole value.
    if (width != 1 && width != 2 && width != 4)
        return {MarkStatus::UnsupportedWidth, 0, last};
    const std::size_t count = input.size() / width;
    marks.assign(count, 0);
    if (count == 0)
        return {MarkStatus::Marked, 0, last};
    // Comparing the first value with itself makes its mark unchanged for now; the second mark
    // replaces it below. After a discontinuity 5, 7, 7 gives changed, changed, unchanged, and a
    // lone value stays unchanged.
    if (discontinuity)
        last = Value(input.data(), 0, width);
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::int32_t value = Value(input.data(), i, width);
        marks[i] = value != last ? kMarkChanged : kMarkUnchanged;
        last = value;
    }
    if (discontinuity && count >= 2)
        marks[0] = marks[1];
    return {MarkStatus::Marked, count, last};
}

// Values that repeat in runs, so that both marks occur, or arbitrary bytes.
void FillSignal(std::mt19937& random, const TightBuffer& buffer, unsigned width)
{
    const unsigned step = width == 2 || width == 4 ? width : 1;
    const bool runs = random() % 4 != 0;
    std::uint8_t value[4] = {};
    for (std::size_t i = 0; i < buffer.size(); ++i)
    {
        // A new value is drawn only at a value's first byte, so a run never breaks in mid-value.
        // Frequent 0x80 bytes bring up sign bits and extreme values.
        if (i % step == 0 && random() % 6 == 0)
            for (std::uint8_t& byte : value)
                byte = static_cast<std::uint8_t>(random() % 3 == 0 ? 0x80 : random());
        buffer.data()[i] = runs ? value[i % step] : static_cast<std::uint8_t>(random());
    }
}

TEST(ChangeMarking, EveryPathMarksLikeTheReference)
{
    // The fixed seed repeats the run, but output offsets are drawn once per path, so the later
    // rounds also depend on how many paths the processor has.
    std::mt19937 random(20261225);
    const unsigned widths[] = {1, 2, 4, 1, 2, 4, 0, 3, 8};
    std::size_t marked = 0;
    for (int round = 0; round < 10000; ++round)
    {
        const unsigned width = widths[random() % std::size(widths)];
        const std::size_t count = random() % 8 == 0 ? random() % 5000 : random() % 200;
        const std::size_t bytes = count * (width == 0 ? 1 : width) + random() % 4; // a partial value at the end
        const TightBuffer input(random() % 64, bytes);
        FillSignal(random, input, width);
        const bool discontinuity = random() % 3 == 0;
        // Carried values of 0 to 2 can equal the first value; arbitrary ones often lie outside
        // what a 1- or 2-byte value can hold.
        const auto last = static_cast<std::int32_t>(random() % 2 ? random() : random() % 3);
        // Recomputed from the bytes, because the extra ones can form whole values: with width 2, a
        // count of 10 and 3 extra bytes there are 11.
        const std::size_t wholeValues = width == 0 ? 0 : bytes / width;
        // Mostly room for every mark; sometimes one short, to see nothing is written.
        const std::size_t capacity =
            random() % 10 == 0 && wholeValues > 0 ? wholeValues - 1 : wholeValues + random() % 3;

        std::vector<std::uint8_t> expected;
        const MarkResult reference = Reference({input.data(), bytes}, width, discontinuity, last, expected);
        for (const MarkingPath path : PathsOfThisProcessor())
        {
            const TightBuffer output(random() % 64, capacity);
            std::memset(output.data(), 0x55, capacity);
            const MarkResult result =
                MarkChangesOn(path, {input.data(), bytes}, width, discontinuity, last, output.span());
            const auto where = ::testing::Message() << "round " << round << ", path " << static_cast<int>(path)
                                                    << ", width " << width << ", " << bytes << " bytes";
            // An unsupported width outranks a short output: the expected status turns to
            // OutputTooSmall only where the reference could mark.
            const MarkStatus status = reference.status == MarkStatus::Marked && wholeValues > capacity
                                          ? MarkStatus::OutputTooSmall
                                          : reference.status;
            ASSERT_EQ(status, result.status) << where;
            if (status == MarkStatus::Marked)
            {
                ASSERT_EQ(reference.count, result.count) << where;
                ASSERT_EQ(reference.lastValue, result.lastValue) << where;
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), output.data())) << where;
                marked += result.count;
            }
            else
            {
                ASSERT_EQ(last, result.lastValue) << where;
            }
            // Bytes behind the marks, or the whole output after a refusal, must still hold the
            // 0x55 fill.
            for (std::size_t i = status == MarkStatus::Marked ? expected.size() : 0; i < capacity; ++i)
                ASSERT_EQ(0x55, output.data()[i]) << where << ": byte " << i << " is not a mark but was written";
        }
    }
    EXPECT_GT(marked, 1000000u) << "the run marked too little to say much";
}

TEST(ChangeMarking, AStreamMarksTheSameInAnyPieces)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round)
    {
        const unsigned width = 1u << (random() % 3);
        const std::size_t count = 1 + random() % 3000;
        const TightBuffer input(random() % 64, count * width);
        FillSignal(random, input, width);
        std::vector<std::uint8_t> whole;
        Reference({input.data(), input.size()}, width, true, 0, whole);
        for (const MarkingPath path : PathsOfThisProcessor())
        {
            std::vector<std::uint8_t> pieces;
            // The value does not matter for the first piece, whose discontinuity replaces it;
            // later pieces need the last value of the one before, or their first mark could differ
            // from the unbroken stream.
            std::int32_t last = 0;
            for (std::size_t first = 0; first < count;)
            {
                // The first piece copies its second mark into its first, so it holds two values.
                const std::size_t values = std::min(count - first, (first == 0 ? 2 : 1) + random() % 100);
                // Exactly as long as the marks, so one byte too many is a write past the
                // allocation.
                const TightBuffer output(random() % 64, values);
                const MarkResult result = MarkChangesOn(path, {input.data() + first * width, values * width}, width,
                                                        first == 0, last, output.span());
                ASSERT_EQ(MarkStatus::Marked, result.status);
                last = result.lastValue;
                pieces.insert(pieces.end(), output.data(), output.data() + values);
                first += values;
            }
            ASSERT_EQ(whole, pieces) << "round " << round << ", path " << static_cast<int>(path) << ", width " << width;
        }
    }
}

} // namespace

TEST(ChangeMarking, TheChangeCountReadsNoByteBeyondTheMarks)
{
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round)
    {
        // Lengths include 0, and about one round in eight draws up to 19999 marks.
        const std::size_t count = random() % 8 == 0 ? random() % 20000 : random() % 300;
        const TightBuffer marks(random() % 64, count);
        std::size_t expected = 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const bool changed = random() % 4 == 0;
            marks.data()[i] = changed ? kMarkChanged : kMarkUnchanged;
            expected += changed ? 1 : 0;
        }
        for (const MarkingPath path : PathsOfThisProcessor())
            ASSERT_EQ(expected, CountChangedMarksOn(path, marks.span()))
                << "round " << round << ", path " << static_cast<int>(path) << ", " << count << " marks";
    }
}
