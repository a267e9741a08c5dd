/*
 * Checks the rules for which media types each pin takes by calling JudgeMediaType directly,
 * without a filter or a graph. MakeSignalType builds a well-formed type from a few fields; one
 * table lists the answers of both pins for such types, and another spoils them one property at a
 * time. Refusal texts are compared as well as the yes or no, so a type refused for the wrong
 * reason fails the test.
 */
#include "mediatypepolicy.h"

#include <gtest/gtest.h>

#include <string>

#include <uuids.h>

#include "signaltypes.h"
#include "vqxinterfaces.h"

namespace
{

using Velotra::MediaTypePolicy::JudgeMediaType;
using Velotra::MediaTypePolicy::PinSide;

// Only the input pin's wording is kept here; the output pin's is checked in a test of its own.
struct PolicyCase
{
    SignalTypeFields fields;
    bool input;                   // accepted on the input pin
    bool output;                  // accepted on the output pin
    const wchar_t* input_refusal; // part of the input pin's refusal, when refused
};

constexpr WORD kPcm = 1;
constexpr WORD kB370 = 0xB370;
constexpr WORD kB380 = 0xB380;

// Neighbouring rows show a rule by contrast: tag 0xB370 with 16 bits is accepted as input only,
// with 8 bits on both pins. No row is accepted as output but refused as input. A channel count of
// 0 passes like 1; only counts above 1 are refused.
const PolicyCase kCases[] = {
    // PCM: 16-bit input only, never an output.
    {{TestFamily::Audio, kPcm, 1, 16}, true, false, nullptr},
    {{TestFamily::Audio, kPcm, 1, 8}, false, false, L"PCM with 8 bits: PCM input must be 16-bit"},
    {{TestFamily::Audio, kPcm, 1, 32}, false, false, L"PCM with 32 bits"},
    {{TestFamily::Signal2, kPcm, 1, 16}, true, false, nullptr},
    // 0xB370: 8, 16, 32 bits in; 8 bits out.
    {{TestFamily::Audio, kB370, 1, 8}, true, true, nullptr},
    {{TestFamily::Audio, kB370, 1, 16}, true, false, nullptr},
    {{TestFamily::Audio, kB370, 1, 32}, true, false, nullptr},
    {{TestFamily::Audio, kB370, 1, 24}, false, false, L"24 bits: input values must have 8, 16 or 32 bits"},
    {{TestFamily::Audio, kB370, 0, 16}, true, false, nullptr},
    {{TestFamily::Audio, kB370, 0, 8}, true, true, nullptr},
    {{TestFamily::Signal2, kB370, 1, 8}, true, true, nullptr},
    {{TestFamily::Signal2, kB370, 1, 32}, true, false, nullptr},
    {{TestFamily::Signal2, kB380, 1, 16}, false, false, L"format tag 0xB380: audio and signal-2 input"},
    {{TestFamily::Audio, 3, 1, 32}, false, false, L"format tag 0x0003"},
    // Signal family: 0xB380 only.
    {{TestFamily::Signal, kB380, 1, 8}, true, true, nullptr},
    {{TestFamily::Signal, kB380, 1, 16}, true, false, nullptr},
    {{TestFamily::Signal, kB380, 0, 32}, true, false, nullptr},
    {{TestFamily::Signal, kB380, 1, 24}, false, false, L"24 bits"},
    {{TestFamily::Signal, kB370, 1, 16}, false, false, L"format tag 0xB370: signal input must have format tag 0xB380"},
    {{TestFamily::Signal, kB370, 1, 8}, false, false, L"format tag 0xB370"},
    // More than one channel, in every family.
    {{TestFamily::Audio, kPcm, 2, 16}, false, false, L"2 channels: the filter takes one channel only"},
    {{TestFamily::Audio, kB370, 2, 8}, false, false, L"2 channels"},
    {{TestFamily::Signal2, kB370, 3, 8}, false, false, L"3 channels"},
    {{TestFamily::Signal, kB380, 2, 8}, false, false, L"2 channels"},
    // The extended family, although its block is readable.
    {{TestFamily::SignalEx, kB380, 1, 8}, false, false, L"extended signal format"},
    {{TestFamily::SignalEx, kB370, 1, 16}, false, false, L"extended signal format"},
};

// Labels a failing row. The tag is printed in decimal, so 0xB370 shows as 45936, while the refusal
// texts use hexadecimal.
std::wstring Describe(const PolicyCase& c)
{
    return L"family " + std::to_wstring(int(c.fields.family)) + L" tag " + std::to_wstring(c.fields.tag) +
           L" channels " + std::to_wstring(c.fields.channels) + L" bits " + std::to_wstring(c.fields.bits);
}

TEST(MediaTypePolicy, JudgesEachFamilyTagWidthAndChannelCountOnBothPins)
{
    for (const PolicyCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << Describe(c));
        const CMediaType mt = MakeSignalType(c.fields);
        const auto in = JudgeMediaType(PinSide::Input, mt);
        const auto out = JudgeMediaType(PinSide::Output, mt);
        EXPECT_EQ(in.accepted, c.input);
        EXPECT_EQ(out.accepted, c.output);
        // The text must be empty exactly when the type is accepted, on either pin.
        EXPECT_EQ(in.refusal.empty(), c.input);
        EXPECT_EQ(out.refusal.empty(), c.output);
        // Null only in rows the input accepts. The other rows give a fragment, so "24 bits"
        // matches inside the longer sentence.
        if (c.input_refusal != nullptr)
        {
            EXPECT_NE(in.refusal.find(c.input_refusal), std::wstring::npos) << in.refusal;
        }
    }
}

TEST(MediaTypePolicy, OutputRefusalNamesTheRuleOfTheOutputPin)
{
    // Each type breaks one output rule: the first has the right tag but 16 bits, the second has 8
    // bits but the PCM tag, and the third has 8 bits but the tag of the other families. Here the
    // whole text must match.
    EXPECT_EQ(JudgeMediaType(PinSide::Output, MakeSignalType({TestFamily::Audio, kB370, 1, 16})).refusal,
              L"16 bits: the output carries 8-bit marks");
    EXPECT_EQ(JudgeMediaType(PinSide::Output, MakeSignalType({TestFamily::Audio, kPcm, 1, 8})).refusal,
              L"format tag 0x0001: audio and signal-2 output must have format tag 0xB370");
    EXPECT_EQ(JudgeMediaType(PinSide::Output, MakeSignalType({TestFamily::Signal, kB370, 1, 8})).refusal,
              L"format tag 0xB370: signal output must have format tag 0xB380");
}

// Types whose block cannot be read are refused without reading it.
TEST(MediaTypePolicy, RefusesTypesOfNoFamilyWithoutReadingTheirBlock)
{
    struct Broken
    {
        const char* what;
        SignalTypeFields fields;
        void (*spoil)(CMediaType&);
        const wchar_t* refusal;
    };
    // Each entry starts as a type the input pin accepts, so the spoiled property alone causes its
    // refusal there. A length of 14 bytes cuts a WAVEFORMATEX off just before its bits per sample.
    // The video entry keeps a readable audio block and changes only the major type.
    const Broken broken[] = {
        {"audio without a block",
         {TestFamily::Audio, kPcm, 1, 16},
         [](CMediaType& mt) { mt.ResetFormatBuffer(); },
         L"audio media type without a usable format block"},
        {"audio with a 14-byte block",
         {TestFamily::Audio, kPcm, 1, 16},
         [](CMediaType& mt) { mt.SetFormatLength(14); },
         L"audio media type without a usable format block"},
        {"signal-2 with a signal block",
         {TestFamily::Signal2, kB370, 1, 16},
         [](CMediaType& mt) { mt.SetFormatType(&FORMAT_VqxSignal); },
         L"signal-2 media type without"},
        {"signal with a short block",
         {TestFamily::Signal, kB380, 1, 16},
         [](CMediaType& mt) { mt.SetFormatLength(15); },
         L"signal media type without"},
        {"signal with another subtype",
         {TestFamily::Signal, kB380, 1, 16},
         [](CMediaType& mt) { mt.SetSubtype(&MEDIASUBTYPE_PCM); },
         L"signal media type with another subtype"},
        {"video",
         {TestFamily::Audio, kPcm, 1, 16},
         [](CMediaType& mt) { mt.SetType(&MEDIATYPE_Video); },
         L"not a signal media type"},
    };
    for (const Broken& b : broken)
    {
        SCOPED_TRACE(b.what);
        CMediaType mt = MakeSignalType(b.fields);
        b.spoil(mt);
        // Both pins must give the same reason, because a type of no known family fails before the
        // rules of either side apply.
        for (PinSide side : {PinSide::Input, PinSide::Output})
        {
            const auto verdict = JudgeMediaType(side, mt);
            EXPECT_FALSE(verdict.accepted);
            // The text matters most for the output pin: these 16-bit types would be refused there
            // even unspoiled, so the flag alone would prove nothing.
            EXPECT_NE(verdict.refusal.find(b.refusal), std::wstring::npos) << verdict.refusal;
        }
    }
}

} // namespace
