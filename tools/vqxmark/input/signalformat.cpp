/*
 * Derives the byte sizes of a signal format, turns stored bytes into signed numbers and words a
 * format for people.
 */
#include "input/signalformat.h"

#include "signaladaptation.h"
#include "text/velotext.h"

#include <mmreg.h>

#include <cstring>

namespace Velotra::Mark
{

unsigned SignalFormat::ValueBytes() const
{
    // Rounds up to whole bytes: 12 bits take 2. Zero bits still give 1, so ValueCount never
    // divides by zero through the default UnitBytes.
    const unsigned bytes = (bitsPerSample + 7u) / 8u;
    return bytes == 0 ? 1u : bytes;
}

std::int32_t ReadSignalValue(const BYTE* p, unsigned valueBytes)
{
    switch (valueBytes)
    {
    // One-byte values are taken as signed: 0xFF reads as -1.
    case 1:
        return static_cast<std::int8_t>(p[0]);
    case 2:
    {
        std::int16_t v;
        // Copying the bytes works at any alignment, which a cast pointer would not.
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3: // sign-extended from its top byte
        // The bytes 00 00 80 give 0xFF800000, which is -8388608. Shifting as unsigned lets the
        // surplus sign bits drop off the top.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int8_t>(p[2])) << 16 |
                                         std::uint32_t{p[1]} << 8 | p[0]);
    default:
    {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

SignalFormat MakeRawFormat(unsigned bitsPerSample, DWORD samplesPerSecond)
{
    SignalFormat format;
    format.family = SignalFamily::Signal;
    format.formatTag = kRawFormatTag;
    format.channels = 1;
    format.samplesPerSecond = samplesPerSecond;
    format.bitsPerSample = static_cast<WORD>(bitsPerSample);
    // With one channel a frame is a single value, so 24 bits give a blockAlign of 3.
    format.blockAlign = static_cast<WORD>(bitsPerSample / 8u);
    format.avgBytesPerSecond = samplesPerSecond * format.blockAlign;
    return format;
}

std::wstring DescribeFormat(const SignalFormat& format)
{
    std::wstring channels;
    if (format.channels == 1)
        channels = L"mono";
    else
        channels = Text::FormatString(L"%u channels", static_cast<unsigned>(format.channels));
    return Text::FormatString(L"%s, %s, %lu Hz",
                              SignalAdaptation::FormatName(format.formatTag, format.bitsPerSample, format.extensible),
                              channels, static_cast<unsigned long>(format.samplesPerSecond));
}

} // namespace Velotra::Mark
