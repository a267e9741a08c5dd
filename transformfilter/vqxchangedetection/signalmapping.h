#pragma once
// The value mappings of the signal adapter: one channel of interleaved frames
// to one-channel values the change detection takes, each mapping one-to-one
// (equal values stay equal, different values stay different), so the marks
// of the mapped values are those of the originals. Pure functions over plain
// memory, no allocation.

#include <cstddef>
#include <cstdint>

namespace Velotra::SignalMapping
{

enum class Mapping
{
    Copy,       // the value's bytes as they are (signed PCM, float patterns, mu-law and A-law codes)
    FlipTopBit, // unsigned 8-bit to signed 8-bit: the top bit flipped
    Widen24,    // 3 bytes of signed 24-bit to 4 bytes, sign-extended
};

// Where a channel's value sits in a frame and what becomes of it.
struct Layout
{
    Mapping mapping = Mapping::Copy;
    unsigned valueBytes = 1;  // bytes of one input value: 1, 2, 3 or 4
    unsigned frameBytes = 1;  // bytes of one input frame (every channel's value), at least 1
    unsigned offset = 0;      // of the channel's value in a frame
    unsigned outputBytes = 1; // bytes of one output value: 1, 2 or 4
};

// Maps frames whole frames of input into frames values of output. The
// layout must be one SignalAdaptation::Adapt made.
void MapFrames(const Layout& layout, const std::uint8_t* input, std::size_t frames, std::uint8_t* output);

} // namespace Velotra::SignalMapping
