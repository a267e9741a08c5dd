/*
 * Turns an input type and a channel number into a value mapping, a frame layout and a one-channel
 * output type, or into a refusal naming the format. Adapt leads: it reads the format fields into a
 * Source, lets RuleFor choose mapping and output width, checks channel and block alignment, then
 * builds the output type for the family. The two text functions use the same Source and rules, so
 * their wording matches Adapt's. Nothing is kept between calls.
 */
#include "signaladaptation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <mmreg.h>
#include <uuids.h>

#include "mediatypepolicy.h"
#include "diagnostics/veloraise.h"
#include "text/velotext.h"
#include "velomediatype.h"
#include "vqxinterfaces.h"

namespace Velotra::SignalAdaptation
{
namespace
{

using SignalMapping::Mapping;

constexpr WORD kTagPcm = WAVE_FORMAT_PCM;
constexpr WORD kTagFloat = 3;
constexpr WORD kTagALaw = 6;
constexpr WORD kTagMuLaw = 7;
constexpr WORD kTagAudioSignal = VQX_FORMAT_TAG_AUDIOSIGNAL;
constexpr WORD kTagSignal = VQX_FORMAT_TAG_SIGNAL;
constexpr WORD kTagExtensible = 0xFFFE;

// Offsets in a WAVEFORMATEXTENSIBLE block.
constexpr std::size_t kCbSizeOffset = 16;
// The 18 bytes of WAVEFORMATEX, 2 of valid bits and 4 of channel mask come first: 18 + 2 + 4 = 24.
// The 16-byte GUID ends the block at 40, and the extra size 22 is 40 - 18.
constexpr std::size_t kSubFormatOffset = 24;
constexpr std::size_t kExtensibleBytes = 40;
constexpr WORD kExtensibleExtra = 22;

// Compressed formats a recording may have, named as their users know them.
struct NamedTag
{
    WORD tag;
    const wchar_t* name;
};
constexpr NamedTag kCompressed[] = {
    {0x0002, L"Microsoft ADPCM"},
    {0x0011, L"IMA ADPCM"},
    {0x0022, L"TrueSpeech"},
    {0x0031, L"GSM 6.10"},
    {0x0040, L"G.721 ADPCM"},
    {0x0050, L"MPEG audio"},
    {0x0055, L"MP3"},
    {0x00FF, L"AAC"},
    {0x0160, L"Windows Media Audio 1"},
    {0x0161, L"Windows Media Audio"},
    {0x0162, L"Windows Media Audio Professional"},
    {0x0163, L"Windows Media Audio Lossless"},
    {0x1610, L"AAC (HE)"},
    {0x2000, L"AC-3"},
    {0x2001, L"DTS"},
    {0xF1AC, L"FLAC"},
};

// Copies bytes, as a field such as the double rate may lie unaligned in the block. No length is
// checked here: the caller must know that the block reaches offset + sizeof(T).
template <class T>
T Read(const AM_MEDIA_TYPE& mt, std::size_t offset)
{
    T value{};
    std::memcpy(&value, mt.pbFormat + offset, sizeof value);
    return value;
}

// Has the same precondition as Read, and mt must own its block, since the bytes are changed in
// place.
template <class T>
void Write(AM_MEDIA_TYPE& mt, std::size_t offset, T value)
{
    std::memcpy(mt.pbFormat + offset, &value, sizeof value);
}

// The input's fields, whatever its family's layout.
struct Source
{
    MediaType::Family family = MediaType::Family::None;
    WORD tag = 0; // an extensible block's sub-format
    bool extensible = false;
    WORD channels = 1; // 0 read as 1
    WORD bits = 0;
    WORD blockAlign = 0;
    double rate = 0;
};

// The tag an extensible block's sub-format stands for: the sub-formats of
// wave tags are {tag-0000-0010-8000-00AA00389B71}; 0 for any other.
WORD SubFormatTag(const GUID& subFormat)
{
    // With Data1 taken over from the argument, the comparison below tests only the remaining GUID
    // parts. The range test keeps the cast from cutting bits off: Data1 = 3 gives tag 3, while
    // 0x10003 gives 0.
    GUID base = MEDIASUBTYPE_PCM;
    base.Data1 = subFormat.Data1;
    return subFormat == base && subFormat.Data1 <= 0xFFFF && subFormat.Data1 != 0 ? static_cast<WORD>(subFormat.Data1)
                                                                                  : 0;
}

std::wstring TagName(WORD tag)
{
    for (const NamedTag& named : kCompressed)
        if (named.tag == tag)
            return named.name;
    return Text::FormatString(L"format tag 0x%04X", static_cast<unsigned>(tag));
}

// "24-bit PCM", "32-bit float", "8-bit mu-law", "16-bit tag 0xB370", "IMA ADPCM".
std::wstring FormatName(const Source& s)
{
    // Compressed formats are named without a width. A block too short for its sub-format keeps its
    // outer tag and reads "format tag 0xFFFE (extensible)"; a sub-format of no wave tag reads
    // "format tag 0x0000 (extensible)".
    std::wstring name;
    switch (s.tag)
    {
    case kTagPcm:
        name = Text::FormatString(L"%u-bit PCM", static_cast<unsigned>(s.bits));
        break;
    case kTagFloat:
        name = Text::FormatString(L"%u-bit float", static_cast<unsigned>(s.bits));
        break;
    case kTagALaw:
        name = Text::FormatString(L"%u-bit A-law", static_cast<unsigned>(s.bits));
        break;
    case kTagMuLaw:
        name = Text::FormatString(L"%u-bit mu-law", static_cast<unsigned>(s.bits));
        break;
    case kTagAudioSignal:
    case kTagSignal:
        name = Text::FormatString(L"%u-bit tag 0x%04X", static_cast<unsigned>(s.bits), static_cast<unsigned>(s.tag));
        break;
    default:
        name = TagName(s.tag);
        break;
    }
    if (s.extensible)
        name += L" (extensible)";
    return name;
}

bool IsValueWidth(WORD bits)
{
    return bits == 8 || bits == 16 || bits == 32;
}

// The mapping of one value of the source, or a refusal. bytes: of one value.
struct ValueRule
{
    // The fields after the refusal mean something only when this is true; Refuse fills them with
    // zeros and a placeholder mapping.
    bool accepted;
    std::wstring refusal;
    Mapping mapping;
    unsigned bytes;
    WORD outputTag;
    WORD outputBits;
};

ValueRule Refuse(const std::wstring& format, const std::wstring& rule)
{
    return {false, format + L": " + rule, Mapping::Copy, 0, 0, 0};
}

ValueRule RuleFor(const Source& s, const std::wstring& format)
{
    // Audio and Signal2 share one set of tags; Signal has a single tag of its own and always
    // copies.
    const bool audioTags = s.family != MediaType::Family::Signal;
    if (!audioTags)
    {
        if (s.tag != kTagSignal)
            return Refuse(format, L"signal input must have format tag 0xB380, not marked");
        if (!IsValueWidth(s.bits))
            return Refuse(format, L"values of 8, 16 or 32 bits only, not marked");
        return {true, {}, Mapping::Copy, s.bits / 8u, kTagSignal, s.bits};
    }
    switch (s.tag)
    {
    case kTagPcm:
    {
        if (s.bits == 0 || s.bits > 32)
            return Refuse(format, L"PCM values of 1 to 32 bits only, not marked");
        // Fewer bits than the container holds sit in its top bits: the
        // container's value stands for the value.
        const unsigned bytes = (s.bits + 7u) / 8u;
        // Rounding up picks the container: 12 bits give 19 / 8 = 2 bytes and go out as 16-bit PCM,
        // 20 bits give 27 / 8 = 3 bytes and are widened to 32.
        switch (bytes)
        {
        case 1:
            // 8-bit PCM is unsigned, hence the flip to signed. The output takes the signal tag
            // because the input policy accepts the PCM tag at 16 bits only; the 32-bit results
            // below change tag for the same reason.
            return {true, {}, Mapping::FlipTopBit, 1, kTagAudioSignal, 8};
        case 2:
            return {true, {}, Mapping::Copy, 2, kTagPcm, 16};
        case 3:
            return {true, {}, Mapping::Widen24, 3, kTagAudioSignal, 32};
        default:
            return {true, {}, Mapping::Copy, 4, kTagAudioSignal, 32};
        }
    }
    case kTagFloat:
        // Split from the next test only for its wording: 64-bit floats are a real format that is
        // too wide.
        if (s.bits == 64)
            return Refuse(format, L"wider than the filter's 32 bits, not marked");
        if (s.bits != 32)
            return Refuse(format, L"float values of 32 bits only, not marked");
        // The value's bit pattern: a change of representation is a change.
        return {true, {}, Mapping::Copy, 4, kTagAudioSignal, 32};
    case kTagALaw:
    case kTagMuLaw:
        if (s.bits != 8)
            return Refuse(format, L"8-bit codes only, not marked");
        // Each code stands for one value and each value has one code.
        return {true, {}, Mapping::Copy, 1, kTagAudioSignal, 8};
    case kTagAudioSignal:
        if (!IsValueWidth(s.bits))
            return Refuse(format, L"values of 8, 16 or 32 bits only, not marked");
        return {true, {}, Mapping::Copy, s.bits / 8u, kTagAudioSignal, s.bits};
    default:
        break;
    }
    // Reached only by tags without a mapping, so the table decides the words of the refusal and
    // never whether there is one.
    for (const NamedTag& named : kCompressed)
        if (named.tag == s.tag)
            return Refuse(format, L"compressed, not marked");
    return Refuse(format, L"not a format the adapter maps (PCM, float, mu-law, A-law or the signal tags), not marked");
}

// The source's fields (fields: mt's, read once), or a refusal text when its
// block cannot be read.
std::wstring ReadSource(const AM_MEDIA_TYPE& mt, const MediaType::FormatFields& fields, Source& s)
{
    // Fills s even when a refusal follows, since Adapt names the format from it either way.
    s.family = fields.family;
    s.tag = fields.formatTag;
    // A count of 0 would make the frame size 0 and refuse every channel number.
    s.channels = std::max<WORD>(fields.channels, 1);
    s.bits = fields.bitsPerSample;
    s.blockAlign = fields.blockAlign;
    // Signal2 stores its rate as a double, the other families as a DWORD at the same offset as in
    // WAVEFORMATEX.
    if (s.family == MediaType::Family::Signal2)
        s.rate = Read<double>(mt, offsetof(VQXSIGNALFORMAT2, dSamplesPerSec));
    else
        s.rate = Read<DWORD>(mt, offsetof(VQXSIGNALFORMAT, nSamplesPerSec));
    // Only audio blocks are unwrapped. The extensible tag in a Signal2 type stays as it is and is
    // refused later as a format without a mapping.
    if (s.family != MediaType::Family::Audio || s.tag != kTagExtensible)
        return {};
    s.extensible = true;
    // The size test must come first: it guards the read of the extra size here and the read of the
    // GUID below.
    if (mt.cbFormat < kExtensibleBytes || Read<WORD>(mt, kCbSizeOffset) < kExtensibleExtra)
        return L"extensible format block too short for its sub-format, not marked";
    s.tag = SubFormatTag(Read<GUID>(mt, kSubFormatOffset));
    if (s.tag == 0)
        return L"extensible format with a sub-format of no wave format tag, not marked";
    return {};
}

// Audio family: a plain WAVEFORMATEX of one channel.
void BuildAudioOutput(const Source& s, const ValueRule& rule, CMediaType& out)
{
    const WORD bytes = static_cast<WORD>(rule.outputBits / 8u);
    WAVEFORMATEX block{};
    block.wFormatTag = rule.outputTag;
    block.nChannels = 1;
    block.nSamplesPerSec = static_cast<DWORD>(s.rate);
    // Multiplied in 64 bits and capped, so a huge rate cannot wrap: 2,000,000,000 values a second
    // of 4 bytes make 8,000,000,000, stored as MAXDWORD.
    block.nAvgBytesPerSec =
        static_cast<DWORD>(std::min<std::uint64_t>(std::uint64_t(block.nSamplesPerSec) * bytes, MAXDWORD));
    block.nBlockAlign = bytes;
    block.wBitsPerSample = rule.outputBits;
    // The reverse of SubFormatTag: the wave-tag GUID pattern with the output tag in Data1.
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = rule.outputTag;
    // Must precede the setters, whose fields it resets.
    out.InitMediaType();
    out.SetType(&MEDIATYPE_Audio);
    out.SetSubtype(&subtype);
    out.SetFormatType(&FORMAT_WaveFormatEx);
    out.SetSampleSize(bytes);
    // A null result means the block could not be allocated; it is raised here so that no accepted
    // adaptation lacks a format.
    if (!out.SetFormat(reinterpret_cast<BYTE*>(&block), sizeof block))
        VELO_THROW_IF_FAILED(E_OUTOFMEMORY);
}

// Signal families: the input's type with one channel's fields.
void BuildSignalOutput(const AM_MEDIA_TYPE& input, const Source& s, const ValueRule& rule, CMediaType& out)
{
    // Copies the whole input first, so the GUIDs, the rate and other fields not rewritten below
    // carry over. The writes then change the copy's block and leave the input alone.
    VELO_THROW_IF_FAILED(out.Set(input));
    const WORD bytes = static_cast<WORD>(rule.outputBits / 8u);
    MediaType::SetFormatTag(rule.outputTag, out);
    MediaType::SetBitsPerSample(rule.outputBits, out);
    MediaType::SetBlockAlign(bytes, out);
    Write<WORD>(out, offsetof(VQXSIGNALFORMAT, nChannels), 1);
    // The byte rate has to follow the new value width. As a double it needs no cap; the DWORD form
    // is capped as in the audio output.
    if (s.family == MediaType::Family::Signal2)
        Write<double>(out, offsetof(VQXSIGNALFORMAT2, dAvgBytesPerSec), s.rate * bytes);
    else
        Write<DWORD>(out, offsetof(VQXSIGNALFORMAT, nAvgBytesPerSec),
                     static_cast<DWORD>(std::min<std::uint64_t>(std::uint64_t(s.rate) * bytes, MAXDWORD)));
    out.SetSampleSize(bytes);
}

} // namespace

std::wstring FormatName(WORD tag, WORD bits, bool extensible)
{
    Source s;
    s.tag = tag;
    s.bits = bits;
    s.extensible = extensible;
    return FormatName(s);
}

// Answers for the tag alone: a 64-bit float gets an empty text here although Adapt refuses it. Any
// other tag runs through RuleFor as audio, so 0x0055 gives "MP3: compressed, not marked".
std::wstring RefusalOfTag(WORD tag, WORD bits, bool extensible)
{
    switch (tag)
    {
    case kTagPcm:
    case kTagFloat:
    case kTagALaw:
    case kTagMuLaw:
    case kTagAudioSignal:
        return {};
    default:
        break;
    }
    Source s;
    s.family = MediaType::Family::Audio;
    s.tag = tag;
    s.bits = bits;
    s.extensible = extensible;
    return RuleFor(s, FormatName(s)).refusal;
}

Adaptation Adapt(const AM_MEDIA_TYPE& input, ULONG channel)
{
    Adaptation a;
    // The type's fields, read once, for the policy and the adaptation alike.
    const MediaType::FormatFields fields = MediaType::ReadFormatFields(input);
    const MediaType::Family family = fields.family;
    // Must return before ReadSource, which reads the format block at offsets that hold only for
    // the three remaining families. The policy refuses both of these, so the text is not empty.
    if (family == MediaType::Family::None || family == MediaType::Family::SignalEx)
    {
        a.refusal = MediaTypePolicy::JudgeMediaType(MediaTypePolicy::PinSide::Input, input, fields).refusal;
        return a;
    }
    Source s;
    const std::wstring unreadable = ReadSource(input, fields, s);
    a.format = FormatName(s);
    if (!unreadable.empty())
    {
        a.refusal = a.format + L": " + unreadable;
        return a;
    }
    const ValueRule rule = RuleFor(s, a.format);
    if (!rule.accepted)
    {
        a.refusal = rule.refusal;
        return a;
    }
    // Channel 0 must stop here, or the offset computed below from channel - 1 would wrap around.
    if (channel < kFirstChannel || channel > s.channels)
    {
        a.refusal = Text::FormatString(L"%s: channel %lu asked for, the input has %u", a.format,
                                       static_cast<unsigned long>(channel), static_cast<unsigned>(s.channels));
        return a;
    }
    // A type the change detection takes as it is goes on as it is: its block
    // alignment is not looked at, as the change detection does not.
    a.unchanged = MediaTypePolicy::JudgeMediaType(MediaTypePolicy::PinSide::Input, input, fields).accepted;
    // Packed frames are expected: 24-bit stereo takes 3 * 2 = 6 bytes, so 24-bit values spaced 4
    // bytes apart, with an alignment of 8, are refused instead of being read at wrong places.
    const unsigned frameBytes = rule.bytes * s.channels;
    if (!a.unchanged && s.blockAlign != frameBytes)
    {
        a.refusal = Text::FormatString(L"%s: block alignment %u where %u channels of %u bytes take %u, not marked",
                                       a.format, static_cast<unsigned>(s.blockAlign), static_cast<unsigned>(s.channels),
                                       rule.bytes, frameBytes);
        return a;
    }

    // Set only after the last check, so each early return above leaves the adaptation refused. For
    // channel 2 of 24-bit stereo the layout becomes 3 value bytes, 6 frame bytes, offset 3 and 4
    // output bytes. For an unchanged type it is a plain copy with offset 0.
    a.accepted = true;
    a.outputBits = rule.outputBits;
    a.layout.mapping = rule.mapping;
    a.layout.valueBytes = rule.bytes;
    a.layout.frameBytes = frameBytes;
    a.layout.offset = static_cast<unsigned>(channel - 1) * rule.bytes;
    a.layout.outputBytes = rule.outputBits / 8u;
    // A type the change detection takes as it is passes on unchanged.
    if (a.unchanged)
        VELO_THROW_IF_FAILED(a.output.Set(input));
    else if (family == MediaType::Family::Audio)
        BuildAudioOutput(s, rule, a.output);
    else
        BuildSignalOutput(input, s, rule, a.output);
    return a;
}

} // namespace Velotra::SignalAdaptation
