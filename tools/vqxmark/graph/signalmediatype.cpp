/*
 * Describes the signal as a DirectShow media type and judges the types proposed back for it.
 * BuildSignalMediaType fills either a wave format block for the audio family or a VQXSIGNALFORMAT
 * block for the rest, covering one channel or whole frames. IsAcceptedSourceType then compares a
 * proposal with that type and lets only the average byte rate differ. Both rely on the two blocks
 * sharing the layout of their leading fields.
 */
#include "graph/signalmediatype.h"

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
// IsAcceptedSourceType uses this single offset for either kind of block, so a differing layout has
// to stop the build.
static_assert(kAvgOffset == offsetof(VQXSIGNALFORMAT, nAvgBytesPerSec));

// The audio subtype of a wave format tag: {tag-0000-0010-8000-00AA00389B71}.
GUID AudioSubtype(WORD tag)
{
    // The audio subtypes differ from PCM's in Data1 only: tag 3 gives
    // {00000003-0000-0010-8000-00AA00389B71}.
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}

// The fields WAVEFORMATEX and VQXSIGNALFORMAT share, for frames of the
// channels given, unitBytes each.
template <class Block>
Block FormatBlock(const SignalFormat& format, DWORD average, WORD channels, WORD unitBytes)
{
    // Zeroed first, so fields not set here, such as cbSize in WAVEFORMATEX, stay zero.
    Block block{};
    block.wFormatTag = format.formatTag;
    block.nChannels = channels;
    block.nSamplesPerSec = format.samplesPerSecond;
    block.nAvgBytesPerSec = average;
    block.nBlockAlign = unitBytes;
    block.wBitsPerSample = format.bitsPerSample;
    return block;
}

} // namespace

HRESULT BuildSignalMediaType(const SignalFormat& format, CMediaType& type, bool frames)
{
    // One channel of the file's values, one value per block, or its frames:
    // the plain tag (an extensible file's sub-format).
    const WORD channels = frames ? format.channels : WORD{1};
    // For 16-bit stereo at 48000 per second, whole frames take 4 bytes and average 192000 bytes
    // per second; a single channel takes 2 and averages 96000.
    const WORD valueBytes = frames ? format.blockAlign : static_cast<WORD>(format.ValueBytes());
    // Computed in 64 bits because the format field is a DWORD; a product that does not fit is
    // refused rather than wrapped.
    const std::uint64_t average = static_cast<std::uint64_t>(format.samplesPerSecond) * valueBytes;
    if (average > MAXDWORD)
        return E_INVALIDARG;
    type.InitMediaType();
    if (format.family == SignalFamily::Audio)
    {
        const GUID subtype = AudioSubtype(format.formatTag);
        WAVEFORMATEXTENSIBLE block{};
        block.Format = FormatBlock<WAVEFORMATEX>(format, static_cast<DWORD>(average), channels, valueBytes);
        // The frames of an extensible file as the file describes them; the
        // sub-format's tag stands for its values.
        const bool extensible = frames && format.extensible;
        if (extensible)
        {
            block.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
            // cbSize counts only the bytes after the WAVEFORMATEX part: 40 - 18 = 22.
            block.Format.cbSize = sizeof block - sizeof block.Format;
            block.Samples.wValidBitsPerSample = format.bitsPerSample;
            block.SubFormat = subtype;
        }
        type.SetType(&MEDIATYPE_Audio);
        type.SetSubtype(&subtype);
        type.SetFormatType(&FORMAT_WaveFormatEx);
        // A plain format passes just the leading WAVEFORMATEX, leaving out the unused extensible
        // fields.
        if (!type.SetFormat(reinterpret_cast<BYTE*>(&block), extensible ? sizeof block : sizeof block.Format))
            return E_OUTOFMEMORY;
    }
    else
    {
        VQXSIGNALFORMAT block = FormatBlock<VQXSIGNALFORMAT>(format, static_cast<DWORD>(average), channels, valueBytes);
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
    // Equal lengths of at least sizeof(VQXSIGNALFORMAT) keep the fixed-offset reads and both
    // compares below inside the two blocks.
    if (proposed.majortype != offered.majortype || proposed.subtype != offered.subtype ||
        proposed.formattype != offered.formattype || proposed.cbFormat != offered.cbFormat ||
        proposed.pbFormat == nullptr || offered.cbFormat < sizeof(VQXSIGNALFORMAT))
        return false;
    const BYTE* mine = offered.pbFormat;
    const BYTE* theirs = proposed.pbFormat;
    const std::size_t tail = kAvgOffset + sizeof(DWORD);
    // Compares everything before and after nAvgBytesPerSec, so a change of rate, channels or
    // sample width is refused.
    if (std::memcmp(mine, theirs, kAvgOffset) != 0 ||
        std::memcmp(mine + tail, theirs + tail, offered.cbFormat - tail) != 0)
        return false;
    DWORD ownAvg, proposedAvg, rate;
    WORD channels;
    // Copied out because the blocks are plain byte pointers, with no alignment assumed.
    std::memcpy(&ownAvg, mine + kAvgOffset, sizeof ownAvg);
    std::memcpy(&proposedAvg, theirs + kAvgOffset, sizeof proposedAvg);
    std::memcpy(&rate, mine + offsetof(VQXSIGNALFORMAT, nSamplesPerSec), sizeof rate);
    std::memcpy(&channels, mine + offsetof(VQXSIGNALFORMAT, nChannels), sizeof channels);
    // The second form is the rate at one byte per value: for one 16-bit channel at 48000 per
    // second, both 96000 and 48000 are accepted and any other average is refused.
    return proposedAvg == ownAvg || proposedAvg == rate * channels;
}

} // namespace Velotra::Mark
