/*
 * Sorts a media type into a family by its GUIDs and the length of its format block, then reads or
 * writes the common fields at that family's byte offsets. GetFamily is the gate: the accessors
 * reach a Layout through it, and a Layout is handed out only for a block long enough to hold its
 * fields. Read and Write therefore check nothing themselves and must not be called before that
 * test. No state is kept; setters change the caller's block in place.
 */
#include "velomediatype.h"

#include <cstddef>
#include <cstring>

#include <mmreg.h>
#include <uuids.h>

#include "vqxinterfaces.h"
#include "diagnostics/veloraise.h"

namespace Velotra::MediaType
{
namespace
{
// Where a family keeps the common fields, and how long its block must be for
// all of them to lie inside it.
struct Layout
{
    // Compared with cbFormat. It is the end of the last field used: bitsPerSample at 14 plus 2
    // bytes gives 16, at 22 gives 24, at 38 gives 40.
    size_t minSize;
    size_t formatTag;
    size_t channels;
    size_t blockAlign;
    size_t bitsPerSample;
};

// WAVEFORMATEX and VQXSIGNALFORMAT share their first 16 bytes.
constexpr Layout kWaveLayout{16, 0, 2, 12, 14};
constexpr Layout kSignal2Layout{24, 0, 2, 20, 22};
constexpr Layout kSignalExLayout{40, 0, 2, 36, 38};

// The literal offsets above must follow the structures; a member that moves stops the build here
// instead of making the accessors touch the wrong bytes.
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12 && offsetof(WAVEFORMATEX, wBitsPerSample) == 14);
static_assert(offsetof(VQXSIGNALFORMAT, nBlockAlign) == 12 && offsetof(VQXSIGNALFORMAT, wBitsPerSample) == 14);
static_assert(offsetof(VQXSIGNALFORMAT2, nBlockAlign) == 20 && offsetof(VQXSIGNALFORMAT2, wBitsPerSample) == 22);
static_assert(offsetof(VQXSIGNALFORMATEX, nBlockAlign) == 36 && offsetof(VQXSIGNALFORMATEX, wBitsPerSample) == 38);

// The size is a minimum, so an 18-byte WAVEFORMATEX and the 16-byte PCM form without cbSize both
// pass. A null block fails whatever cbFormat says.
bool HasBlock(const AM_MEDIA_TYPE& mt, const GUID& formatType, size_t minSize) noexcept
{
    return mt.formattype == formatType && mt.pbFormat != nullptr && mt.cbFormat >= minSize;
}

// The layout of a family, or nullptr. withEx: whether the extended family counts.
const Layout* LayoutOf(Family family, bool withEx) noexcept
{
    switch (family)
    {
    case Family::Audio:
    case Family::Signal:
        return &kWaveLayout;
    case Family::Signal2:
        return &kSignal2Layout;
    case Family::SignalEx:
        return withEx ? &kSignalExLayout : nullptr;
    case Family::None:
        break;
    }
    return nullptr;
}

const Layout* FindLayout(const AM_MEDIA_TYPE& mt, bool withEx) noexcept
{
    return LayoutOf(GetFamily(mt), withEx);
}

// Blocks from other filters carry no alignment promise: copy, never dereference.
template <typename T>
T Read(const AM_MEDIA_TYPE& mt, size_t offset) noexcept
{
    T value;
    std::memcpy(&value, mt.pbFormat + offset, sizeof value);
    return value;
}

// Name T at the call: it sets how many bytes are stored. A plain 8 would deduce int and write 4
// bytes, running over the 2-byte field.
template <typename T>
void Write(AM_MEDIA_TYPE& mt, size_t offset, T value) noexcept
{
    std::memcpy(mt.pbFormat + offset, &value, sizeof value);
}

constexpr wchar_t kUnknownFormat[] = L"Unknown Media Type Format.";
} // namespace

Family GetFamily(const AM_MEDIA_TYPE& mt) noexcept
{
    // Audio is settled before the subtype test, because it may have any subtype; the three signal
    // families below share a single one.
    if (mt.majortype == MEDIATYPE_Audio)
        return HasBlock(mt, FORMAT_WaveFormatEx, kWaveLayout.minSize) ? Family::Audio : Family::None;
    if (mt.subtype != MEDIASUBTYPE_VqxSignal)
        return Family::None;
    if (mt.majortype == MEDIATYPE_VqxSignal2)
        return HasBlock(mt, FORMAT_VqxSignal2, kSignal2Layout.minSize) ? Family::Signal2 : Family::None;
    if (mt.majortype == MEDIATYPE_VqxSignal)
        return HasBlock(mt, FORMAT_VqxSignal, kWaveLayout.minSize) ? Family::Signal : Family::None;
    if (mt.majortype == MEDIATYPE_VqxSignalEx)
        return HasBlock(mt, FORMAT_VqxSignalEx, kSignalExLayout.minSize) ? Family::SignalEx : Family::None;
    return Family::None;
}

FormatFields ReadFormatFields(const AM_MEDIA_TYPE& mt) noexcept
{
    FormatFields fields;
    fields.family = GetFamily(mt);
    const Layout* layout = LayoutOf(fields.family, true);
    // No family leaves the zero defaults, so this path reports an unknown format without throwing,
    // unlike the accessors.
    if (layout == nullptr)
        return fields;
    fields.formatTag = Read<WORD>(mt, layout->formatTag);
    fields.channels = Read<WORD>(mt, layout->channels);
    fields.bitsPerSample = Read<WORD>(mt, layout->bitsPerSample);
    fields.blockAlign = Read<WORD>(mt, layout->blockAlign);
    return fields;
}

bool IsAudioFamily(const AM_MEDIA_TYPE& mt) noexcept
{
    return GetFamily(mt) == Family::Audio;
}
bool IsSignal2Family(const AM_MEDIA_TYPE& mt) noexcept
{
    return GetFamily(mt) == Family::Signal2;
}
bool IsSignalFamily(const AM_MEDIA_TYPE& mt) noexcept
{
    return GetFamily(mt) == Family::Signal;
}
bool IsSignalExFamily(const AM_MEDIA_TYPE& mt) noexcept
{
    return GetFamily(mt) == Family::SignalEx;
}

// Each accessor raises itself, so the failure is located in its own name.

WORD GetFormatTag(const AM_MEDIA_TYPE& mt)
{
    const Layout* layout = FindLayout(mt, true);
    if (layout == nullptr)
        VELO_THROW(kUnknownFormat);
    return Read<WORD>(mt, layout->formatTag);
}

void SetFormatTag(WORD tag, AM_MEDIA_TYPE& mt)
{
    const Layout* layout = FindLayout(mt, true);
    if (layout == nullptr)
        VELO_THROW(kUnknownFormat);
    Write<WORD>(mt, layout->formatTag, tag);
}

WORD GetChannels(const AM_MEDIA_TYPE& mt)
{
    const Layout* layout = FindLayout(mt, true);
    if (layout == nullptr)
        VELO_THROW(kUnknownFormat);
    return Read<WORD>(mt, layout->channels);
}

WORD GetBitsPerSample(const AM_MEDIA_TYPE& mt)
{
    const Layout* layout = FindLayout(mt, true);
    if (layout == nullptr)
        VELO_THROW(kUnknownFormat);
    return Read<WORD>(mt, layout->bitsPerSample);
}

// Changes this one field only. Block align and the average byte rate keep their old values, so a
// caller changing the sample width has to set block align as well.
void SetBitsPerSample(WORD bits, AM_MEDIA_TYPE& mt)
{
    const Layout* layout = FindLayout(mt, true);
    if (layout == nullptr)
        VELO_THROW(kUnknownFormat);
    Write<WORD>(mt, layout->bitsPerSample, bits);
}

WORD GetBlockAlign(const AM_MEDIA_TYPE& mt)
{
    const Layout* layout = FindLayout(mt, true);
    if (layout == nullptr)
        VELO_THROW(kUnknownFormat);
    return Read<WORD>(mt, layout->blockAlign);
}

void SetBlockAlign(WORD align, AM_MEDIA_TYPE& mt)
{
    const Layout* layout = FindLayout(mt, true);
    if (layout == nullptr)
        VELO_THROW(kUnknownFormat);
    Write<WORD>(mt, layout->blockAlign, align);
}

void SetFormat(WORD tag, AM_MEDIA_TYPE& mt)
{
    const Family family = GetFamily(mt);
    // The extended family is refused here although the single-field accessors take it. The test
    // comes before the first write, so a throw leaves the block unchanged.
    if (family != Family::Audio && family != Family::Signal && family != Family::Signal2)
        VELO_THROW(kUnknownFormat);

    // One offset serves all three accepted families, since their layouts all keep channels at byte
    // 2.
    const WORD channels = Read<WORD>(mt, offsetof(VQXSIGNALFORMAT, nChannels));
    if (family == Family::Signal2)
    {
        const double rate = Read<double>(mt, offsetof(VQXSIGNALFORMAT2, dSamplesPerSec));
        // With one byte per value, bytes per second is channels times rate: 2 channels at 48000.0
        // give 96000.0, and a fractional rate keeps its fraction.
        Write<double>(mt, offsetof(VQXSIGNALFORMAT2, dAvgBytesPerSec), static_cast<double>(channels) * rate);
        Write<WORD>(mt, kSignal2Layout.formatTag, tag);
        Write<WORD>(mt, kSignal2Layout.blockAlign, channels);
        Write<WORD>(mt, kSignal2Layout.bitsPerSample, 8);
        return;
    }
    // 32-bit product: the low 32 bits are kept on overflow.
    const DWORD rate = Read<DWORD>(mt, offsetof(VQXSIGNALFORMAT, nSamplesPerSec));
    // Rate and average are DWORDs in this layout: 44100 with 2 channels gives 88200, and block
    // align becomes 2. Only the block is edited; the GUIDs, cbFormat and lSampleSize of the media
    // type stay as they were.
    Write<DWORD>(mt, offsetof(VQXSIGNALFORMAT, nAvgBytesPerSec), rate * channels);
    Write<WORD>(mt, kWaveLayout.formatTag, tag);
    Write<WORD>(mt, kWaveLayout.blockAlign, channels);
    Write<WORD>(mt, kWaveLayout.bitsPerSample, 8);
}
} // namespace Velotra::MediaType
