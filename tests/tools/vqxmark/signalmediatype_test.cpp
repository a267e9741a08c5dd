/*
 * Checks how a SignalFormat becomes a DirectShow media type and which types are accepted when
 * proposed back. BuildSignalMediaType makes the offered types from a WAV and a raw format, and
 * changed copies of them go to IsAcceptedSourceType as proposals. The one change accepted here is
 * the average byte rate that 8-bit values would have.
 */
#include "graph/signalmediatype.h"

#include "vqxinterfaces.h"

#include <gtest/gtest.h>

#include <uuids.h>

using namespace Velotra::Mark;

namespace
{

// The last two fields follow from the others: 1 channel of 16 bits at 1000 Hz gives blocks of 2
// bytes and 2000 bytes per second.
SignalFormat WavFormat(WORD tag, WORD channels, DWORD rate, WORD bits)
{
    SignalFormat f;
    f.family = SignalFamily::Audio;
    f.formatTag = tag;
    f.channels = channels;
    f.samplesPerSecond = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<WORD>(channels * bits / 8);
    f.avgBytesPerSecond = rate * f.blockAlign;
    return f;
}

// Block must be the struct that the type's format block holds, as the cast is unchecked. Copying a
// CMediaType copies its format block too, so the offered type keeps its own average.
template <class Block>
CMediaType WithAverage(const CMediaType& type, DWORD average)
{
    CMediaType copy(type);
    reinterpret_cast<Block*>(copy.Format())->nAvgBytesPerSec = average;
    return copy;
}

} // namespace

TEST(SignalMediaType, OffersTheFilesFamilyAndTakesOnlyTheFilterReconnection)
{
    CMediaType wav;
    ASSERT_EQ(BuildSignalMediaType(WavFormat(WAVE_FORMAT_PCM, 1, 1000, 16), wav), S_OK);
    EXPECT_EQ(wav.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(wav.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(wav.formattype, FORMAT_WaveFormatEx);
    ASSERT_EQ(wav.cbFormat, sizeof(WAVEFORMATEX));

    CMediaType b370;
    ASSERT_EQ(BuildSignalMediaType(WavFormat(0xB370, 1, 1000, 32), b370), S_OK);
    EXPECT_EQ(b370.subtype.Data1, 0xB370u);

    CMediaType raw;
    ASSERT_EQ(BuildSignalMediaType(MakeRawFormat(16, 500), raw), S_OK);
    EXPECT_EQ(raw.majortype, MEDIATYPE_VqxSignal);
    EXPECT_EQ(raw.subtype, MEDIASUBTYPE_VqxSignal);
    EXPECT_EQ(raw.formattype, FORMAT_VqxSignal);
    ASSERT_EQ(raw.cbFormat, sizeof(VQXSIGNALFORMAT));
    const auto* block = reinterpret_cast<const VQXSIGNALFORMAT*>(raw.Format());
    EXPECT_EQ(block->wFormatTag, 0xB380);
    EXPECT_EQ(block->nAvgBytesPerSec, 1000u);

    // Only the bits go from 16 to 8; the average stays at 2000, so this proposal differs from the
    // offer in that one field.
    CMediaType otherTag(wav);
    reinterpret_cast<WAVEFORMATEX*>(otherTag.Format())->wBitsPerSample = 8;
    CMediaType otherMajor(raw);
    otherMajor.majortype = MEDIATYPE_VqxSignal2;
    // The 8-bit averages are 1000 instead of 2000 for the WAV type and 500 instead of 1000 for the
    // raw one.
    const struct
    {
        const char* name;
        const CMediaType& offered;
        CMediaType proposed;
        bool accepted;
    } cases[] = {
        {"the offered WAV type", wav, wav, true},
        {"WAV with the 8-bit average (rate x channels)", wav, WithAverage<WAVEFORMATEX>(wav, 1000), true},
        {"WAV with another average", wav, WithAverage<WAVEFORMATEX>(wav, 1234), false},
        {"WAV with other bits", wav, otherTag, false},
        {"the offered raw type", raw, raw, true},
        {"raw with the 8-bit average", raw, WithAverage<VQXSIGNALFORMAT>(raw, 500), true},
        {"raw with another average", raw, WithAverage<VQXSIGNALFORMAT>(raw, 501), false},
        {"another major type", raw, otherMajor, false},
        {"the WAV type for a raw file", raw, wav, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedSourceType(c.offered, c.proposed), c.accepted) << c.name;
}
