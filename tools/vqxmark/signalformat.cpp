/*
 * Works out the byte size of a value, builds the format of raw input that has no header, and puts
 * a format into words for the summary.
 */
#include "signalformat.h"

#include "text/velotext.h"

#include <mmreg.h>

namespace Velotra::Mark
{

unsigned SignalFormat::ValueBytes() const
{
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2. A format with 0 bits gives 0 and is
    // raised to 1, so the size is never zero.
    const unsigned bytes = (bitsPerSample + 7u) / 8u;
    return bytes == 0 ? 1u : bytes;
}

SignalFormat MakeRawFormat(unsigned bitsPerSample, DWORD samplesPerSecond)
{
    SignalFormat format;
    format.family = SignalFamily::Signal;
    format.formatTag = kRawFormatTag;
    format.channels = 1;
    format.samplesPerSecond = samplesPerSecond;
    format.bitsPerSample = static_cast<WORD>(bitsPerSample);
    // With one channel a block is one value: 16 bits at 8000 Hz give 2 bytes, and from that 16000
    // bytes per second.
    format.blockAlign = static_cast<WORD>(bitsPerSample / 8u);
    format.avgBytesPerSecond = samplesPerSecond * format.blockAlign;
    return format;
}

// Gives text such as "16-bit PCM, mono, 8000 Hz"; a tag without a name here is shown in hex.
std::wstring DescribeFormat(const SignalFormat& format)
{
    std::wstring tag;
    if (format.formatTag == WAVE_FORMAT_PCM)
        tag = L"PCM";
    else if (format.formatTag == WAVE_FORMAT_IEEE_FLOAT)
        tag = L"float";
    else if (format.formatTag == WAVE_FORMAT_MULAW)
        tag = L"mu-law";
    else if (format.formatTag == WAVE_FORMAT_ALAW)
        tag = L"A-law";
    else
        tag = Text::FormatString(L"tag 0x%04X", static_cast<unsigned>(format.formatTag));
    if (format.extensible)
        tag += L" (extensible)";
    std::wstring channels;
    if (format.channels == 1)
        channels = L"mono";
    else
        channels = Text::FormatString(L"%u channels", static_cast<unsigned>(format.channels));
    return Text::FormatString(L"%u-bit %s, %s, %lu Hz", static_cast<unsigned>(format.bitsPerSample), tag, channels,
                              static_cast<unsigned long>(format.samplesPerSecond));
}

} // namespace Velotra::Mark
