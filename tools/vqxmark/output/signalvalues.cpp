/*
 * Reads single values of a recording from raw bytes, as a number to draw or as text to list.
 * SignalValuesOf settles the kind, width and offset once from the format; Level and AppendText
 * then switch on that kind for each value. Both expect p at the value itself, so the caller has to
 * add offset and step by frameBytes. Signed values leave each switch and share the path after it,
 * where valueBytes gives the width.
 */
#include "output/signalvalues.h"

#include <mmreg.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Velotra::Mark
{
namespace
{

template <typename T>
void Append(std::string& text, T value)
{
    // Far more room than an integer or a float's shortest decimal takes.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text.append(buffer, end);
}

float FloatAt(const BYTE* p)
{
    // A value in a frame need not be aligned for a float, so its bytes are copied rather than read
    // through a cast pointer.
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace

std::int16_t MuLawToLinear(BYTE code)
{
    // The code is stored inverted: sign, 3-bit segment, 4-bit step.
    const unsigned u = static_cast<BYTE>(~code);
    // 0x84 is a bias added before the shift and taken off after it. Code 0x80 inverts to 0x7F,
    // segment 7 and step 15: (120 + 132) << 7 is 32256, less 132 gives 32124.
    const int magnitude = (((static_cast<int>(u & 0x0F) << 3) + 0x84) << ((u >> 4) & 0x07)) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

std::int16_t ALawToLinear(BYTE code)
{
    // Even bits are stored inverted; the top bit set means positive.
    const unsigned a = code ^ 0x55u;
    const unsigned segment = (a >> 4) & 0x07;
    int magnitude = static_cast<int>(a & 0x0F) << 4;
    // Segment 0 is linear and adds only half a step, 8; the others also add the leading bit 0x100.
    // Code 0xAA becomes 0xFF, so (240 + 264) << 6 gives 32256. Code 0xD5 becomes 0x80 and gives 8:
    // no A-law code decodes to 0.
    magnitude = segment == 0 ? magnitude + 8 : (magnitude + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

double SignalValues::Level(const BYTE* p) const
{
    switch (kind)
    {
    case Kind::Unsigned:
        return p[0];
    case Kind::Float:
        return FloatAt(p);
    case Kind::MuLaw:
        return MuLawToLinear(p[0]);
    case Kind::ALaw:
        return ALawToLinear(p[0]);
    case Kind::Signed:
        break;
    }
    return ReadSignalValue(p, valueBytes);
}

void SignalValues::AppendText(std::string& text, const BYTE* p) const
{
    switch (kind)
    {
    case Kind::Unsigned:
    case Kind::MuLaw:
    case Kind::ALaw:
        Append(text, static_cast<unsigned>(p[0]));
        return;
    case Kind::Float:
    {
        const float value = FloatAt(p);
        // Infinities take this way too; only a NaN needs its bits spelled out, since plain number
        // text would not show them.
        if (!std::isnan(value))
        {
            Append(text, value);
            return;
        }
        std::uint32_t bits;
        std::memcpy(&bits, p, sizeof bits);
        char buffer[32];
        // The text has 15 characters whatever the bits, so it fits the buffer and length is its
        // true size.
        const int length = std::snprintf(buffer, sizeof buffer, "nan(0x%08X)", static_cast<unsigned>(bits));
        text.append(buffer, static_cast<std::size_t>(length));
        return;
    }
    case Kind::Signed:
        break;
    }
    Append(text, ReadSignalValue(p, valueBytes));
}

const char* SignalValues::LevelCaption() const
{
    switch (kind)
    {
    case Kind::Unsigned:
        return "unsigned 8-bit values as stored (128 is the middle)";
    case Kind::Float:
        return "float values";
    case Kind::MuLaw:
        return "mu-law decoded to linear (16-bit scale)";
    case Kind::ALaw:
        return "A-law decoded to linear (16-bit scale)";
    case Kind::Signed:
        break;
    }
    return "";
}

SignalValues SignalValuesOf(const SignalFormat& format, unsigned channel, unsigned frameBytes)
{
    SignalValues values;
    values.valueBytes = format.ValueBytes();
    // In 16-bit stereo with frames of 4 bytes, channel 1 gets offset 2; with frames of 2 bytes it
    // gets 0.
    values.frameBytes = frameBytes;
    // A source that plays the channel's values alone has frames of one value.
    values.offset = frameBytes > values.valueBytes ? channel * values.valueBytes : 0;
    if (format.family == SignalFamily::Audio)
    {
        // PCM of up to 8 bits is stored unsigned; wider PCM matches no branch and keeps the
        // default, Signed, as does a format outside the audio family.
        if (format.formatTag == WAVE_FORMAT_PCM && format.bitsPerSample <= 8)
            values.kind = SignalValues::Kind::Unsigned;
        else if (format.formatTag == WAVE_FORMAT_IEEE_FLOAT)
            values.kind = SignalValues::Kind::Float;
        else if (format.formatTag == WAVE_FORMAT_MULAW)
            values.kind = SignalValues::Kind::MuLaw;
        else if (format.formatTag == WAVE_FORMAT_ALAW)
            values.kind = SignalValues::Kind::ALaw;
    }
    return values;
}

} // namespace Velotra::Mark
