/*
 * Turns a file's format into a one-channel DirectShow media type and judges whether a type
 * proposed later still describes the same data. Building picks the audio or the signal family and
 * fills the matching block through one shared template. Judging compares the two format blocks
 * byte by byte and leaves out only the average bytes per second, which may take one of two values.
 */
#include "signalmediatype.h"

#include "vqxinterfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <uuids.h>

namespace Velotra::Mark
{
namespace
{

// nAvgBytesPerSec sits at the same offset in WAVEFORMATEX and VQXSIGNALFORMAT.
constexpr std::size_t kAvgOffset = offsetof(WAVEFORMATEX, nAvgBytesPerSec);
// IsAcceptedSourceType uses this one offset for blocks of both families, so the build must stop if
// the layouts ever differ.
static_assert(kAvgOffset == offsetof(VQXSIGNALFORMAT, nAvgBytesPerSec));

// The audio subtype of a wave format tag: {tag-0000-0010-8000-00AA00389B71}.
GUID AudioSubtype(WORD tag)
{
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}

// The fields WAVEFORMATEX and VQXSIGNALFORMAT share, for one channel.
template <class Block>
Block OneChannelBlock(const SignalFormat& format, DWORD average, WORD valueBytes)
{
    // Zeroing the block first leaves any field not set below, such as cbSize of a WAVEFORMATEX, at
    // 0.
    Block block{};
    block.wFormatTag = format.formatTag;
    block.nChannels = 1;
    block.nSamplesPerSec = format.samplesPerSecond;
    block.nAvgBytesPerSec = average;
    block.nBlockAlign = valueBytes;
    block.wBitsPerSample = format.bitsPerSample;
    return block;
}

} // namespace

HRESULT BuildSignalMediaType(const SignalFormat& format, CMediaType& type)
{
    // One channel of the file's values: the plain tag (an extensible file's
    // sub-format), one value per block.
    const WORD valueBytes = static_cast<WORD>(format.ValueBytes());
    // The product is formed in 64 bits so that an overflow can be seen, and it is checked before
    // the type is touched: on E_INVALIDARG the caller's type is unchanged.
    const std::uint64_t average = static_cast<std::uint64_t>(format.samplesPerSecond) * valueBytes;
    if (average > MAXDWORD)
        return E_INVALIDARG;
    type.InitMediaType();
    if (format.family == SignalFamily::Audio)
    {
        const GUID subtype = AudioSubtype(format.formatTag);
        WAVEFORMATEX block = OneChannelBlock<WAVEFORMATEX>(format, static_cast<DWORD>(average), valueBytes);
        type.SetType(&MEDIATYPE_Audio);
        type.SetSubtype(&subtype);
        type.SetFormatType(&FORMAT_WaveFormatEx);
        if (!type.SetFormat(reinterpret_cast<BYTE*>(&block), sizeof block))
            return E_OUTOFMEMORY;
    }
    else
    {
        VQXSIGNALFORMAT block = OneChannelBlock<VQXSIGNALFORMAT>(format, static_cast<DWORD>(average), valueBytes);
        type.SetType(&MEDIATYPE_VqxSignal);
        type.SetSubtype(&MEDIASUBTYPE_VqxSignal);
        type.SetFormatType(&FORMAT_VqxSignal);
        if (!type.SetFormat(reinterpret_cast<BYTE*>(&block), sizeof block))
            return E_OUTOFMEMORY;
    }
    type.SetSampleSize(valueBytes);
    return S_OK;
}

bool IsAcceptedSourceType(const CMediaType& offered, const AM_MEDIA_TYPE& proposed)
{
    // Equal sizes, a non-null block and the minimum size must hold before the bytes are compared
    // below, or the reads could run past a block.
    if (proposed.majortype != offered.majortype || proposed.subtype != offered.subtype ||
        proposed.formattype != offered.formattype || proposed.cbFormat != offered.cbFormat ||
        proposed.pbFormat == nullptr || offered.cbFormat < sizeof(VQXSIGNALFORMAT))
        return false;
    const BYTE* mine = offered.pbFormat;
    const BYTE* theirs = proposed.pbFormat;
    // The first byte after the average; both sides of that field are compared, the field itself is
    // skipped.
    const std::size_t tail = kAvgOffset + sizeof(DWORD);
    if (std::memcmp(mine, theirs, kAvgOffset) != 0 ||
        std::memcmp(mine + tail, theirs + tail, offered.cbFormat - tail) != 0)
        return false;
    DWORD ownAvg, proposedAvg, rate;
    WORD channels;
    std::memcpy(&ownAvg, mine + kAvgOffset, sizeof ownAvg);
    std::memcpy(&proposedAvg, theirs + kAvgOffset, sizeof proposedAvg);
    std::memcpy(&rate, mine + offsetof(VQXSIGNALFORMAT, nSamplesPerSec), sizeof rate);
    std::memcpy(&channels, mine + offsetof(VQXSIGNALFORMAT, nChannels), sizeof channels);
    // For an offered 16-bit channel at 1000 Hz the average is 2000; a proposal of 2000 or of 1000
    // (rate x 1 channel) passes, 1500 does not.
    return proposedAvg == ownAvg || proposedAvg == rate * channels;
}

} // namespace Velotra::Mark
