#pragma once
// Format-block accessors for the four signal media-type families. A media type
// belongs to a family by its GUIDs and a format block at least as long as the
// fields the accessors touch; anything else is an unknown format.

#include <windows.h>
#include <strmif.h>

namespace Velotra::MediaType
{
enum class Family
{
    None,
    Audio,    // MEDIATYPE_Audio + FORMAT_WaveFormatEx, any subtype
    Signal2,  // VQXSIGNALFORMAT2
    Signal,   // VQXSIGNALFORMAT
    SignalEx, // VQXSIGNALFORMATEX
};

// The family of mt, or Family::None. Never throws and never reads the block.
Family GetFamily(const AM_MEDIA_TYPE& mt) noexcept;

// The common fields of a type, read once: its family and, for a type of one,
// the fields the accessors below give (0 for a type of no family).
struct FormatFields
{
    Family family = Family::None;
    WORD formatTag = 0;
    WORD channels = 0;
    WORD bitsPerSample = 0;
    WORD blockAlign = 0;
};
FormatFields ReadFormatFields(const AM_MEDIA_TYPE& mt) noexcept;

bool IsAudioFamily(const AM_MEDIA_TYPE& mt) noexcept;
bool IsSignal2Family(const AM_MEDIA_TYPE& mt) noexcept;
bool IsSignalFamily(const AM_MEDIA_TYPE& mt) noexcept;
bool IsSignalExFamily(const AM_MEDIA_TYPE& mt) noexcept;

// Each accessor throws "Unknown Media Type Format." for a type of no family,
// before anything is read or written.
WORD GetFormatTag(const AM_MEDIA_TYPE& mt);
void SetFormatTag(WORD tag, AM_MEDIA_TYPE& mt);
WORD GetChannels(const AM_MEDIA_TYPE& mt);
WORD GetBitsPerSample(const AM_MEDIA_TYPE& mt);
void SetBitsPerSample(WORD bits, AM_MEDIA_TYPE& mt);
WORD GetBlockAlign(const AM_MEDIA_TYPE& mt);
void SetBlockAlign(WORD align, AM_MEDIA_TYPE& mt);

// Rewrites the format block of an audio, signal-2 or signal type to 8-bit
// values (one byte per channel per instant), keeping channels and rate.
void SetFormat(WORD tag, AM_MEDIA_TYPE& mt);
} // namespace Velotra::MediaType
