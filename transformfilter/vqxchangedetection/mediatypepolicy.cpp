/*
 * Judges a media type for one pin and words the rule that refused it. Each public call ends in the
 * JudgeMediaType that takes fields: it sorts by family, then looks at the channel count, then
 * hands tag and width to the rules of the pin's side. The first broken rule gives the text, so the
 * order of the checks decides what a user reads. No state is kept between calls.
 */
#include "mediatypepolicy.h"

#include <uuids.h>

#include "text/velotext.h"
#include "velomediatype.h"
#include "vqxinterfaces.h"

namespace Velotra::MediaTypePolicy
{
namespace
{

constexpr WORD kTagPcm = 1;
constexpr WORD kTagAudioSignal = VQX_FORMAT_TAG_AUDIOSIGNAL;
constexpr WORD kTagSignal = VQX_FORMAT_TAG_SIGNAL;

bool IsValueWidth(WORD bits)
{
    return bits == 8 || bits == 16 || bits == 32;
}

Verdict Accept()
{
    return {true, {}};
}

template <class... Args>
Verdict Refuse(const wchar_t* rule, const Args&... args)
{
    return {false, Text::FormatString(rule, args...)};
}

// Why a type of none of the families is refused: it may be one of ours with
// a block the accessors cannot read, or something else altogether.
Verdict RefuseUnknown(const AM_MEDIA_TYPE& mt)
{
    // Stays null for a major type outside the four below, which gets the general refusal.
    const wchar_t* name = nullptr;
    if (mt.majortype == MEDIATYPE_Audio)
        name = L"audio";
    else if (mt.majortype == MEDIATYPE_VqxSignal)
        name = L"signal";
    else if (mt.majortype == MEDIATYPE_VqxSignal2)
        name = L"signal-2";
    else if (mt.majortype == MEDIATYPE_VqxSignalEx)
        name = L"extended signal";
    if (name == nullptr)
        return Refuse(L"not a signal media type: the filter takes audio or signal types");
    // Tested before the format block is blamed, so a signal type with a wrong subtype is told
    // about the subtype; audio is exempt.
    if (mt.majortype != MEDIATYPE_Audio && mt.subtype != MEDIASUBTYPE_VqxSignal)
        return Refuse(L"%s media type with another subtype: signal types must have the signal subtype", name);
    return Refuse(L"%s media type without a usable format block (missing, too short or of another format type)", name);
}

Verdict JudgeInput(MediaType::Family family, WORD tag, WORD bits)
{
    if (family == MediaType::Family::Signal)
    {
        if (tag != kTagSignal)
            return Refuse(L"format tag 0x%04X: signal input must have format tag 0xB380", tag);
        if (!IsValueWidth(bits))
            return Refuse(L"%u bits: input values must have 8, 16 or 32 bits", bits);
        return Accept();
    }
    // Audio and Signal2 share the rules from here on. PCM passes at 16 bits only: 8 bits under tag
    // 1 are refused, while 8 bits under 0xB370 pass.
    if (tag == kTagPcm)
    {
        if (bits != 16)
            return Refuse(L"PCM with %u bits: PCM input must be 16-bit", bits);
        return Accept();
    }
    if (tag != kTagAudioSignal)
        return Refuse(L"format tag 0x%04X: audio and signal-2 input must be PCM (1) or have format tag 0xB370", tag);
    if (!IsValueWidth(bits))
        return Refuse(L"%u bits: input values must have 8, 16 or 32 bits", bits);
    return Accept();
}

Verdict JudgeOutput(MediaType::Family family, WORD tag, WORD bits)
{
    if (family == MediaType::Family::Signal)
    {
        if (tag != kTagSignal)
            return Refuse(L"format tag 0x%04X: signal output must have format tag 0xB380", tag);
    }
    else if (tag != kTagAudioSignal)
    {
        return Refuse(L"format tag 0x%04X: audio and signal-2 output must have format tag 0xB370", tag);
    }
    // Comes after the tag, so 16-bit PCM offered as output is refused for its tag and not for its
    // width.
    if (bits != 8)
        return Refuse(L"%u bits: the output carries 8-bit marks", bits);
    return Accept();
}

} // namespace

Verdict JudgeMediaType(PinSide side, const AM_MEDIA_TYPE& mt)
{
    return JudgeMediaType(side, mt, MediaType::ReadFormatFields(mt));
}

Verdict JudgeMediaType(PinSide side, const AM_MEDIA_TYPE& mt, const MediaType::FormatFields& fields)
{
    const MediaType::Family family = fields.family;
    switch (family)
    {
    case MediaType::Family::Audio:
    case MediaType::Family::Signal2:
    case MediaType::Family::Signal:
        break;
    case MediaType::Family::SignalEx:
        return Refuse(L"extended signal format: the filter does not take it");
    case MediaType::Family::None:
        // Needs mt itself, since the fields of a type without a family do not tell which GUID
        // failed.
        return RefuseUnknown(mt);
    }

    // A count of 0 passes as one channel, as the adapter also reads it.
    if (fields.channels > 1)
        return Refuse(L"%u channels: the filter takes one channel only", fields.channels);
    return side == PinSide::Input ? JudgeInput(family, fields.formatTag, fields.bitsPerSample)
                                  : JudgeOutput(family, fields.formatTag, fields.bitsPerSample);
}

HRESULT CheckType(PinSide side, const AM_MEDIA_TYPE& mt)
{
    // S_FALSE is a success code, so a caller must compare with S_OK; SUCCEEDED would let a refused
    // type through.
    return JudgeMediaType(side, mt).accepted ? S_OK : S_FALSE;
}

} // namespace Velotra::MediaTypePolicy
