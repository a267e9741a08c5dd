/*
 * Builds media types whose format block follows one of four layouts, reads such blocks back into
 * one common set of numbers, and packs integers into raw sample bytes. A type from MakeSignalType
 * can go to ReadSignalFields, which picks the layout from the format GUID and the block size, or
 * to WithAverageBytesPerSecond for a copy with one field changed. The functions share no state and
 * can be called in any order.
 */
#include "signaltypes.h"

#include <cstring>

#include <mmreg.h>
#include <uuids.h>

#include "vqxinterfaces.h"

CMediaType MakeSignalType(const SignalTypeFields& fields)
{
    // Whole bytes per frame across the channels: one channel of 16 bits gives 2, and a rate of
    // 1000 then gives an average of 2000.
    const WORD align = static_cast<WORD>(fields.channels * fields.bits / 8);
    const DWORD average = fields.rate * align;
    CMediaType mt;
    switch (fields.family)
    {
    case TestFamily::Audio:
    {
        mt.SetType(&MEDIATYPE_Audio);
        // Only the PCM tag gets a subtype of its own; with another tag the subtype is GUID_NULL
        // and the tag in the format block alone tells the formats apart.
        mt.SetSubtype(fields.tag == WAVE_FORMAT_PCM ? &MEDIASUBTYPE_PCM : &GUID_NULL);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        WAVEFORMATEX wf{fields.tag, fields.channels, fields.rate, average, align, fields.bits, 0};
        mt.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
        break;
    }
    case TestFamily::Signal:
    {
        mt.SetType(&MEDIATYPE_VqxSignal);
        mt.SetSubtype(&MEDIASUBTYPE_VqxSignal);
        mt.SetFormatType(&FORMAT_VqxSignal);
        VQXSIGNALFORMAT sf{fields.tag, fields.channels, fields.rate, average, align, fields.bits};
        mt.SetFormat(reinterpret_cast<BYTE*>(&sf), sizeof sf);
        break;
    }
    case TestFamily::Signal2:
    {
        mt.SetType(&MEDIATYPE_VqxSignal2);
        mt.SetSubtype(&MEDIASUBTYPE_VqxSignal);
        mt.SetFormatType(&FORMAT_VqxSignal2);
        VQXSIGNALFORMAT2 sf{fields.tag, fields.channels, double(fields.rate), double(average), align, fields.bits};
        mt.SetFormat(reinterpret_cast<BYTE*>(&sf), sizeof sf);
        break;
    }
    case TestFamily::SignalEx:
    {
        mt.SetType(&MEDIATYPE_VqxSignalEx);
        mt.SetSubtype(&MEDIASUBTYPE_VqxSignal);
        mt.SetFormatType(&FORMAT_VqxSignalEx);
        // The rate and the average computed above are not stored in this layout, so reading the
        // type back gives 0 for both.
        VQXSIGNALFORMATEX sf{};
        sf.wFormatTag = fields.tag;
        sf.nChannels = fields.channels;
        sf.nBlockAlign = align;
        sf.wBitsPerSample = fields.bits;
        mt.SetFormat(reinterpret_cast<BYTE*>(&sf), sizeof sf);
        break;
    }
    }
    mt.SetTemporalCompression(FALSE);
    mt.SetSampleSize(align);
    return mt;
}

SignalFields ReadSignalFields(const AM_MEDIA_TYPE& mt)
{
    SignalFields fields{};
    // A missing block, or one shorter than the smallest layout, gives all fields as zero.
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VQXSIGNALFORMAT))
        return fields;
    // The size is checked along with the GUID so that the copy below cannot read past the end of
    // the block.
    if (mt.formattype == FORMAT_VqxSignal2 && mt.cbFormat >= sizeof(VQXSIGNALFORMAT2))
    {
        VQXSIGNALFORMAT2 sf;
        std::memcpy(&sf, mt.pbFormat, sizeof sf);
        fields = {sf.wFormatTag,      sf.nChannels,   sf.dSamplesPerSec,
                  sf.dAvgBytesPerSec, sf.nBlockAlign, sf.wBitsPerSample};
    }
    else if (mt.formattype == FORMAT_VqxSignalEx && mt.cbFormat >= sizeof(VQXSIGNALFORMATEX))
    {
        VQXSIGNALFORMATEX sf;
        std::memcpy(&sf, mt.pbFormat, sizeof sf);
        fields = {sf.wFormatTag, sf.nChannels, 0, 0, sf.nBlockAlign, sf.wBitsPerSample};
    }
    else
    {
        VQXSIGNALFORMAT sf; // the first 16 bytes of WAVEFORMATEX
        std::memcpy(&sf, mt.pbFormat, sizeof sf);
        fields = {sf.wFormatTag,  sf.nChannels,     double(sf.nSamplesPerSec), double(sf.nAvgBytesPerSec),
                  sf.nBlockAlign, sf.wBitsPerSample};
    }
    return fields;
}

CMediaType WithAverageBytesPerSecond(const CMediaType& mt, double average)
{
    CMediaType copy(mt);
    // The signal-2 layout keeps the average as a double; the other branch stores a whole number,
    // so 1500.5 becomes 1500 there.
    if (copy.formattype == FORMAT_VqxSignal2 && copy.cbFormat >= sizeof(VQXSIGNALFORMAT2))
        reinterpret_cast<VQXSIGNALFORMAT2*>(copy.pbFormat)->dAvgBytesPerSec = average;
    else if (copy.cbFormat >= sizeof(VQXSIGNALFORMAT))
        reinterpret_cast<VQXSIGNALFORMAT*>(copy.pbFormat)->nAvgBytesPerSec = static_cast<DWORD>(average);
    return copy;
}

std::vector<BYTE> PackValues(const std::vector<std::int64_t>& values, unsigned width)
{
    std::vector<BYTE> bytes;
    // The cast to unsigned makes the shift well defined for negative values: -2 at width 2 becomes
    // FE FF. The width must not exceed 8, the size of the value.
    for (std::int64_t value : values)
        for (unsigned b = 0; b < width; ++b)
            bytes.push_back(static_cast<BYTE>(static_cast<std::uint64_t>(value) >> (8 * b)));
    return bytes;
}
