#include "changemarking.h"

#include "changemarkingblocks.h"

#include <algorithm>
#include <cstring>

namespace Velotra::ChangeMarking {
namespace {

using BlockLoop = std::size_t (*)(const std::uint8_t* in, std::size_t first, std::size_t count,
                                  std::uint8_t* out);

// The block loops start where the output is aligned to a whole vector, so
// that no store splits a cache line.
constexpr std::uintptr_t kOutputAlignment = 32;

// Value i of a packed little-endian buffer, sign-extended to 32 bits. The
// fixed-size copy compiles to one load; it keeps unaligned reads defined.
template <typename T>
std::int32_t ValueAt(const std::uint8_t* in, std::size_t i)
{
    T value;
    std::memcpy(&value, in + i * sizeof(T), sizeof(T));
    return static_cast<std::int32_t>(value);
}

std::uint8_t Mark(bool changed)
{
    return changed ? kMarkChanged : kMarkUnchanged;
}

// The reference loop: compares every value with the carried last value and
// stores each differing one.
template <typename T>
std::int32_t MarkScalar(const std::uint8_t* in, std::size_t count, bool discontinuity,
                        std::int32_t lastValue, std::uint8_t* out)
{
    std::size_t start = 0;
    if (discontinuity) {
        lastValue = ValueAt<T>(in, 0);
        out[0] = kMarkUnchanged;
        start = 1;
    }
    for (std::size_t i = start; i < count; ++i) {
        const std::int32_t value = ValueAt<T>(in, i);
        if (value != lastValue) {
            out[i] = kMarkChanged;
            lastValue = value;
        } else {
            out[i] = kMarkUnchanged;
        }
    }
    if (discontinuity && count >= 2)
        out[0] = out[1];
    return lastValue;
}

// Since the carried value always ends up as the value just marked, every mark
// after the first compares two neighbouring input values: the block loops
// do that without a dependency from one value to the next.
template <typename T>
std::int32_t MarkVectorised(const std::uint8_t* in, std::size_t count, bool discontinuity,
                            std::int32_t lastValue, std::uint8_t* out, BlockLoop blocks)
{
    const std::int32_t first = ValueAt<T>(in, 0);
    out[0] = Mark(!discontinuity && first != lastValue);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(out + 1) % kOutputAlignment;
    const std::size_t head =
        std::min<std::size_t>(count, 1 + (kOutputAlignment - misalignment) % kOutputAlignment);
    std::size_t i = 1;
    for (; i < head; ++i)
        out[i] = Mark(ValueAt<T>(in, i) != ValueAt<T>(in, i - 1));
    for (i = blocks(in, i, count, out); i < count; ++i)
        out[i] = Mark(ValueAt<T>(in, i) != ValueAt<T>(in, i - 1));
    if (discontinuity && count >= 2)
        out[0] = out[1];
    return ValueAt<T>(in, count - 1);
}

template <typename T>
std::int32_t MarkOn(MarkingPath path, const std::uint8_t* in, std::size_t count,
                    bool discontinuity, std::int32_t lastValue, std::uint8_t* out,
                    BlockLoop sse2, BlockLoop avx2)
{
    switch (path) {
    case MarkingPath::Sse2:
        return MarkVectorised<T>(in, count, discontinuity, lastValue, out, sse2);
    case MarkingPath::Avx2:
        return MarkVectorised<T>(in, count, discontinuity, lastValue, out, avx2);
    case MarkingPath::Scalar:
        break;
    }
    return MarkScalar<T>(in, count, discontinuity, lastValue, out);
}

MarkingPath DetectMarkingPath()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? MarkingPath::Avx2 : MarkingPath::Sse2;
}

} // namespace

MarkingPath SelectedMarkingPath()
{
    static const MarkingPath path = DetectMarkingPath();
    return path;
}

MarkResult MarkChanges(std::span<const std::uint8_t> input, unsigned bytesPerValue,
                       bool discontinuity, std::int32_t lastValue,
                       std::span<std::uint8_t> output)
{
    return MarkChangesOn(SelectedMarkingPath(), input, bytesPerValue, discontinuity, lastValue,
                         output);
}

MarkResult MarkChangesOn(MarkingPath path, std::span<const std::uint8_t> input,
                         unsigned bytesPerValue, bool discontinuity, std::int32_t lastValue,
                         std::span<std::uint8_t> output)
{
    if (bytesPerValue != 1 && bytesPerValue != 2 && bytesPerValue != 4)
        return {MarkStatus::UnsupportedWidth, 0, lastValue};
    const std::size_t count = input.size() / bytesPerValue;
    if (count > output.size())
        return {MarkStatus::OutputTooSmall, count, lastValue};
    if (count == 0)
        return {MarkStatus::Marked, 0, lastValue};

    const std::uint8_t* in = input.data();
    std::uint8_t* out = output.data();
    switch (bytesPerValue) {
    case 1:
        lastValue = MarkOn<std::int8_t>(path, in, count, discontinuity, lastValue, out,
                                        Blocks::MarkInt8Sse2, Blocks::MarkInt8Avx2);
        break;
    case 2:
        lastValue = MarkOn<std::int16_t>(path, in, count, discontinuity, lastValue, out,
                                         Blocks::MarkInt16Sse2, Blocks::MarkInt16Avx2);
        break;
    default:
        lastValue = MarkOn<std::int32_t>(path, in, count, discontinuity, lastValue, out,
                                         Blocks::MarkInt32Sse2, Blocks::MarkInt32Avx2);
        break;
    }
    return {MarkStatus::Marked, count, lastValue};
}

} // namespace Velotra::ChangeMarking
