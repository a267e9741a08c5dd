// The signal adapter's value mappings on plain memory: every mapping, for
// each channel of one to three, gives the values decoded independently, and
// reads nothing past the last frame (the input ends at an inaccessible page).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "guardedblock.h"
#include "signalmapping.h"

namespace
{

using Velotra::SignalMapping::Layout;
using Velotra::SignalMapping::Mapping;

// The value the change detection must get for one stored value.
std::int64_t Decoded(Mapping mapping, const std::uint8_t* value, unsigned bytes)
{
    // Bytes join least significant first, so 00 00 80 becomes 0x800000; absent high bytes stay
    // zero and no sign is extended here.
    std::uint32_t raw = 0;
    for (unsigned b = 0; b < bytes; ++b)
        raw |= std::uint32_t(value[b]) << (8 * b);
    switch (mapping)
    {
    case Mapping::FlipTopBit:
        // Unsigned values are centred on zero: 0 gives -128, 128 gives 0 and 255 gives 127. In
        // eight bits that equals inverting the top bit.
        return std::int64_t(raw) - 128;
    case Mapping::Widen24:
        // Values from 0x800000 up are negative in 24 bits: 0xFFFFFF gives 16777215 - 16777216 =
        // -1.
        return raw >= 0x800000u ? std::int64_t(raw) - 0x1000000 : std::int64_t(raw);
    case Mapping::Copy:
        break;
    }
    // A copied value stays unsigned here, which does not matter because only its low outputBytes
    // bytes are compared.
    return raw;
}

TEST(SignalMapping, MapsEveryChannelOfEveryLayoutAndReadsNoFurtherThanTheLastFrame)
{
    struct Kind
    {
        Mapping mapping;
        unsigned valueBytes;
        unsigned outputBytes;
    };
    const Kind kinds[] = {{Mapping::FlipTopBit, 1, 1},
                          {Mapping::Copy, 1, 1},
                          {Mapping::Copy, 2, 2},
                          {Mapping::Widen24, 3, 4},
                          {Mapping::Copy, 4, 4}};
    // Five kinds, six channel and channel-count pairs and four frame counts make 120 cases.
    for (const Kind& kind : kinds)
        for (unsigned channels = 1; channels <= 3; ++channels)
            for (unsigned channel = 0; channel < channels; ++channel)
                for (const std::size_t frames : {std::size_t{1}, std::size_t{2}, std::size_t{37}, std::size_t{1000}})
                {
                    SCOPED_TRACE(testing::Message()
                                 << "mapping " << int(kind.mapping) << ", " << kind.valueBytes << " bytes, channel "
                                 << channel + 1 << " of " << channels << ", " << frames << " frames");
                    // The third value is the whole frame's size and the fourth the channel's
                    // offset in it: for the second of three 3-byte channels, 9 and 3.
                    const Layout layout{kind.mapping, kind.valueBytes, kind.valueBytes * channels,
                                        kind.valueBytes * channel, kind.outputBytes};
                    std::vector<BYTE> bytes(frames * layout.frameBytes);
                    // The fixed seed makes each failure repeatable. The bytes come from the upper
                    // half of the state, since the low bits of such a generator repeat quickly.
                    std::uint32_t seed = 99;
                    for (BYTE& b : bytes)
                    {
                        seed = seed * 1103515245u + 12345u;
                        b = static_cast<BYTE>(seed >> 16);
                    }
                    const GuardedBlock input(bytes);
                    // One byte more than the output needs, preset to 0xEE, shows a write past the
                    // end.
                    std::vector<std::uint8_t> output(frames * kind.outputBytes + 1, 0xEE);
                    Velotra::SignalMapping::MapFrames(layout, input.Data(), frames, output.data());

                    std::vector<std::uint8_t> expected;
                    for (std::size_t f = 0; f < frames; ++f)
                    {
                        const std::int64_t value =
                            Decoded(kind.mapping, &bytes[f * layout.frameBytes + layout.offset], kind.valueBytes);
                        // The expected bytes are little-endian. Shifting the value as unsigned
                        // keeps the sign bits, so -1 widened to four bytes is FF FF FF FF.
                        for (unsigned b = 0; b < kind.outputBytes; ++b)
                            expected.push_back(static_cast<std::uint8_t>(std::uint64_t(value) >> (8 * b)));
                    }
                    expected.push_back(0xEE); // nothing written past the output
                    EXPECT_EQ(expected, output);
                }
}

} // namespace
