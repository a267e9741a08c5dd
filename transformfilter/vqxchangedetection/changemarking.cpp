#include "changemarking.h"

#include "changemarkingblocks.h"

#include <algorithm>
#include <cstring>

namespace Velotra::ChangeMarking
{
namespace
{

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
std::int32_t MarkScalar(const std::uint8_t* in, std::size_t count, bool discontinuity, std::int32_t lastValue,
                        std::uint8_t* out)
{
    std::size_t start = 0;
    if (discontinuity)
    {
        lastValue = ValueAt<T>(in, 0);
        out[0] = kMarkUnchanged;
        start = 1;
    }
    for (std::size_t i = start; i < count; ++i)
    {
        const std::int32_t value = ValueAt<T>(in, i);
        if (value != lastValue)
        {
            out[i] = kMarkChanged;
            lastValue = value;
        }
        else
        {
            out[i] = kMarkUnchanged;
        }
    }
    if (discontinuity && count >= 2)
        out[0] = out[1];
    return lastValue;
}

// Since the carried value always ends up as the value just marked, every mark
// after the first compares two neighbouring input values: the vector loops
// do that without a dependency from one value to the next.
template <typename T>
std::int32_t MarkVectorised(const std::uint8_t* in, std::size_t count, bool discontinuity, std::int32_t lastValue,
                            std::uint8_t* out, Blocks::MarkLoop loop)
{
    const std::int32_t first = ValueAt<T>(in, 0);
    out[0] = Mark(!discontinuity && first != lastValue);
    for (std::size_t i = loop(in, count, out); i < count; ++i)
        out[i] = Mark(ValueAt<T>(in, i) != ValueAt<T>(in, i - 1));
    if (discontinuity && count >= 2)
        out[0] = out[1];
    return ValueAt<T>(in, count - 1);
}

const Blocks::PathLoops* LoopsOf(MarkingPath path)
{
    switch (path)
    {
    case MarkingPath::Sse2:
        return &Blocks::kSse2Loops;
    case MarkingPath::Avx2:
        return &Blocks::kAvx2Loops;
    case MarkingPath::Avx512:
        return &Blocks::kAvx512Loops;
    case MarkingPath::Scalar:
        break;
    }
    return nullptr;
}

// `widthIndex` is 0, 1 or 2 for values of 1, 2 or 4 bytes.
template <typename T>
std::int32_t MarkOn(MarkingPath path, std::size_t widthIndex, const std::uint8_t* in, std::size_t count,
                    bool discontinuity, std::int32_t lastValue, std::uint8_t* out)
{
    const Blocks::PathLoops* loops = LoopsOf(path);
    if (!loops)
        return MarkScalar<T>(in, count, discontinuity, lastValue, out);
    const bool streaming = count * (sizeof(T) + 1) >= kStreamingFootprint;
    Blocks::MarkLoop loop = streaming ? loops->streaming[widthIndex] : loops->mark[widthIndex];
    // From memory, the 512-bit loops of wider values run up to a twentieth
    // slower than the 256-bit ones, prefetching alike (16 bits on par, 32
    // bits 3-6 % slower, timed in turns against the same floor), and memory
    // binds either way: every AVX-512 processor has AVX2.
    if (streaming && path == MarkingPath::Avx512 && sizeof(T) > 1)
        loop = Blocks::kAvx2Loops.streaming[widthIndex];
    return MarkVectorised<T>(in, count, discontinuity, lastValue, out, loop);
}

std::size_t CountChangedScalar(std::span<const std::uint8_t> marks)
{
    return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), kMarkChanged));
}

} // namespace

ProcessorFeatures DetectProcessorFeatures()
{
    // The runtime's answers include the operating system's support: a vector
    // state it does not save reads as absent.
    __builtin_cpu_init();
    return {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("avx512f") != 0,
            __builtin_cpu_supports("avx512bw") != 0};
}

MarkingPath WidestMarkingPath(ProcessorFeatures features)
{
    if (features.avx512f && features.avx512bw)
        return MarkingPath::Avx512;
    if (features.avx2)
        return MarkingPath::Avx2;
    return MarkingPath::Sse2;
}

bool ProcessorHasPath(MarkingPath path)
{
    static const ProcessorFeatures features = DetectProcessorFeatures();
    switch (path)
    {
    case MarkingPath::Avx512:
        return features.avx512f && features.avx512bw;
    case MarkingPath::Avx2:
        return features.avx2;
    case MarkingPath::Sse2:
    case MarkingPath::Scalar:
        return true;
    }
    return false;
}

MarkingPath SelectedMarkingPath()
{
    static const MarkingPath path = WidestMarkingPath(DetectProcessorFeatures());
    return path;
}

std::size_t CountChangedMarks(std::span<const std::uint8_t> marks)
{
    return CountChangedMarksOn(SelectedMarkingPath(), marks);
}

std::size_t CountChangedMarksOn(MarkingPath path, std::span<const std::uint8_t> marks)
{
    const Blocks::PathLoops* loops = LoopsOf(path);
    return loops ? loops->countChanged(marks.data(), marks.size()) : CountChangedScalar(marks);
}

MarkResult MarkChanges(std::span<const std::uint8_t> input, unsigned bytesPerValue, bool discontinuity,
                       std::int32_t lastValue, std::span<std::uint8_t> output)
{
    return MarkChangesOn(SelectedMarkingPath(), input, bytesPerValue, discontinuity, lastValue, output);
}

MarkResult MarkChangesOn(MarkingPath path, std::span<const std::uint8_t> input, unsigned bytesPerValue,
                         bool discontinuity, std::int32_t lastValue, std::span<std::uint8_t> output)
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
    switch (bytesPerValue)
    {
    case 1:
        lastValue = MarkOn<std::int8_t>(path, 0, in, count, discontinuity, lastValue, out);
        break;
    case 2:
        lastValue = MarkOn<std::int16_t>(path, 1, in, count, discontinuity, lastValue, out);
        break;
    default:
        lastValue = MarkOn<std::int32_t>(path, 2, in, count, discontinuity, lastValue, out);
        break;
    }
    return {MarkStatus::Marked, count, lastValue};
}

} // namespace Velotra::ChangeMarking
