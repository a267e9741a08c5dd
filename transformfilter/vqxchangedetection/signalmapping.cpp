#include "signalmapping.h"

#include <cstring>

namespace Velotra::SignalMapping
{
namespace
{

// One value of Bytes bytes per frame, copied: a load and a store the
// compiler makes of each memcpy.
template <std::size_t Bytes>
void CopyStrided(const std::uint8_t* input, std::size_t stride, std::size_t frames, std::uint8_t* output)
{
    for (std::size_t i = 0; i < frames; ++i)
        std::memcpy(output + i * Bytes, input + i * stride, Bytes);
}

// The same with a stride known here (two channels, the common case), which
// the compiler turns into vector shuffles.
template <std::size_t Bytes, std::size_t Stride>
void CopyFixedStride(const std::uint8_t* input, std::size_t frames, std::uint8_t* output)
{
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t b = 0; b < Bytes; ++b)
            output[i * Bytes + b] = input[i * Stride + b];
}

void FlipTopBit(const std::uint8_t* input, std::size_t stride, std::size_t frames, std::uint8_t* output)
{
    if (stride == 1)
    {
        for (std::size_t i = 0; i < frames; ++i)
            output[i] = static_cast<std::uint8_t>(input[i] ^ 0x80u);
        return;
    }
    if (stride == 2)
    {
        for (std::size_t i = 0; i < frames; ++i)
            output[i] = static_cast<std::uint8_t>(input[i * 2] ^ 0x80u);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i)
        output[i] = static_cast<std::uint8_t>(input[i * stride] ^ 0x80u);
}

// The value's 3 bytes in the low bytes, the sign copied into the top byte.
void Widen24Value(const std::uint8_t* value, std::uint8_t* output)
{
    const std::uint32_t low = std::uint32_t(value[0]) | std::uint32_t(value[1]) << 8 | std::uint32_t(value[2]) << 16;
    const std::int32_t widened = static_cast<std::int32_t>(low << 8) >> 8;
    std::memcpy(output, &widened, 4);
}

void Widen24(const std::uint8_t* input, std::size_t stride, std::size_t frames, std::uint8_t* output)
{
    // One 4-byte load a value: the byte after it belongs to the next frame,
    // so the last value is read by its 3 bytes alone.
    std::size_t i = 0;
    for (; i + 1 < frames; ++i)
    {
        std::uint32_t word;
        std::memcpy(&word, input + i * stride, 4);
        const std::int32_t widened = static_cast<std::int32_t>(word << 8) >> 8;
        std::memcpy(output + i * 4, &widened, 4);
    }
    if (i < frames)
        Widen24Value(input + i * stride, output + i * 4);
}

} // namespace

void MapFrames(const Layout& layout, const std::uint8_t* input, std::size_t frames, std::uint8_t* output)
{
    if (frames == 0)
        return;
    const std::uint8_t* first = input + layout.offset;
    const std::size_t stride = layout.frameBytes;
    switch (layout.mapping)
    {
    case Mapping::FlipTopBit:
        FlipTopBit(first, stride, frames, output);
        return;
    case Mapping::Widen24:
        Widen24(first, stride, frames, output);
        return;
    case Mapping::Copy:
        break;
    }
    if (stride == layout.valueBytes)
    {
        std::memcpy(output, first, frames * stride);
        return;
    }
    if (stride == 2 * std::size_t{layout.valueBytes})
    {
        switch (layout.valueBytes)
        {
        case 1:
            CopyFixedStride<1, 2>(first, frames, output);
            return;
        case 2:
            CopyFixedStride<2, 4>(first, frames, output);
            return;
        default:
            CopyFixedStride<4, 8>(first, frames, output);
            return;
        }
    }
    switch (layout.valueBytes)
    {
    case 1:
        CopyStrided<1>(first, stride, frames, output);
        return;
    case 2:
        CopyStrided<2>(first, stride, frames, output);
        return;
    default:
        CopyStrided<4>(first, stride, frames, output);
        return;
    }
}

} // namespace Velotra::SignalMapping
