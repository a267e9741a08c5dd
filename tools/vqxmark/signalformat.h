#pragma once
// The format of a signal file's values, as the tool's source offers it on
// its media type, and the readable text that names it in a summary.

#include <windows.h>
#include <mmreg.h>

#include <string>
#include <vector>

namespace Velotra::Mark
{

enum class SignalFamily
{
    Audio,  // a WAV file: the audio family with the file's own format block
    Signal, // a raw file: the signal family, tag 0xB380
};

inline constexpr WORD kRawFormatTag = 0xB380;
inline constexpr WORD kSignalWavFormatTag = 0xB370;

struct SignalFormat
{
    SignalFamily family = SignalFamily::Signal;
    WORD formatTag = 0;
    WORD channels = 0;
    DWORD samplesPerSecond = 0;
    DWORD avgBytesPerSecond = 0;
    WORD blockAlign = 0;
    WORD bitsPerSample = 0;
    // Audio family: the fmt chunk as a WAVEFORMATEX block (extra bytes kept,
    // cbSize matching them). Empty for the signal family.
    std::vector<BYTE> waveFormat;

    // Bytes of one value as the filter reads them (bits per sample / 8, at least 1).
    unsigned ValueBytes() const;
};

// The signal-family format of a raw file of signed little-endian values.
SignalFormat MakeRawFormat(unsigned bitsPerSample, DWORD samplesPerSecond);

// "16-bit PCM, mono, 44100 Hz", "8-bit tag 0xB370, 2 channels, 1000 Hz", ...
std::wstring DescribeFormat(const SignalFormat& format);

} // namespace Velotra::Mark
