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

void FlipTopBit(const std::uint8_t* input, std::size_t stride, std::size_t frames, std::uint8_t* output)
{
    if (stride == 1)
    {
        for (std::size_t i = 0; i < frames; ++i)
            output[i] = static_cast<std::uint8_t>(input[i] ^ 0x80u);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i)
        output[i] = static_cast<std::uint8_t>(input[i * stride] ^ 0x80u);
}

void Widen24(const std::uint8_t* input, std::size_t stride, std::size_t frames, std::uint8_t* output)
{
    for (std::size_t i = 0; i < frames; ++i)
    {
        const std::uint8_t* value = input + i * stride;
        // The top byte is the sign's: 0x00 or 0xFF.
        const std::uint8_t bytes[4] = {value[0], value[1], value[2],
                                       static_cast<std::uint8_t>((value[2] & 0x80u) != 0 ? 0xFF : 0x00)};
        std::memcpy(output + i * 4, bytes, 4);
    }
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
