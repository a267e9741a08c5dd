#pragma once
// The format of a signal file's values (a file may interleave several
// channels; the tool's source offers one of them at a time), and the readable
// text that names it in a summary.

#include <windows.h>
#include <mmreg.h>

#include "vqxinterfaces.h"

#include <cstdint>
#include <string>

namespace Velotra::Mark
{

enum class SignalFamily
{
    Audio,  // a WAV file: the audio family with the file's own format block
    Signal, // a raw file: the signal family, tag 0xB380
};

inline constexpr WORD kRawFormatTag = VQX_FORMAT_TAG_SIGNAL;
inline constexpr WORD kSignalWavFormatTag = VQX_FORMAT_TAG_AUDIOSIGNAL;

struct SignalFormat
{
    SignalFamily family = SignalFamily::Signal;
    WORD formatTag = 0;
    bool extensible = false; // a WAVE_FORMAT_EXTENSIBLE file; formatTag is its sub-format's
    WORD channels = 0;       // of the file
    DWORD samplesPerSecond = 0;
    DWORD avgBytesPerSecond = 0; // of the file's frames
    WORD blockAlign = 0;         // bytes of one frame: every channel's value
    WORD bitsPerSample = 0;

    // Bytes of one value of one channel: whole bytes of bits per sample (at least 1).
    unsigned ValueBytes() const;
};

// The signed value of valueBytes (1, 2, 3 or 4) little-endian bytes.
std::int32_t ReadSignalValue(const BYTE* p, unsigned valueBytes);

// The signal-family format of a raw file of signed little-endian values.
SignalFormat MakeRawFormat(unsigned bitsPerSample, DWORD samplesPerSecond);

// "16-bit PCM, mono, 44100 Hz", "8-bit tag 0xB370, 2 channels, 1000 Hz",
// "16-bit PCM (extensible), mono, 48000 Hz", "32-bit float, mono, 8000 Hz",
// "8-bit mu-law, ...", ...
std::wstring DescribeFormat(const SignalFormat& format);

} // namespace Velotra::Mark
