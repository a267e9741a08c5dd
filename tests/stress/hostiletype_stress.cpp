// Hostile media types at both pins and on samples: every family (and GUID
// combinations that mix them), every format length from 0 to past the
// structure, absurd field values, random bytes, and NULL blocks with a
// length. Each block ends right before an inaccessible page, so a read past
// its end faults. Every call must answer; the input must take exactly the
// sound types; a refused type on a sample leaves the stream marking at the
// connection's width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include <windows.h>
#include <mmreg.h>
#include <uuids.h>

#include "adopt.h"
#include "guardedblock.h"
#include "mediatypepolicy.h"
#include "referencemarks.h"
#include "stresscase.h"
#include "stressgraph.h"
#include "testsourcepin.h"

using Microsoft::WRL::ComPtr;

namespace
{

// One row of the table that drives every test here: MakeBlock builds the format bytes from fields,
// BorrowedType takes the GUIDs from fields and then lets mix change them, and InputVerdict judges
// by fieldsEnd. Tests keep pointers to rows, so the table must stay in place while types are in
// use.
struct FamilyCase
{
    const char* name;
    SignalTypeFields fields;  // the family's sound block
    size_t structureSize;     // the format structure's size
    // The end of the bits field, the last one needed: bits at offset 14 gives 16, and signal-2's
    // bits at 22 gives 24. It can be less than structureSize, so a block cut short after bits is
    // still taken.
    size_t fieldsEnd;         // the block must reach this far for the fields to be read; 0: no family
    void (*mix)(CMediaType&); // GUIDs of another family, or nullptr
};

// The first four rows are families the input takes when their fields are sound. The last four have
// fieldsEnd 0 and must be refused whatever their block holds, the extended signal with its own
// GUIDs and the other three because mix changes the GUIDs while the block stays that of the named
// family.
const FamilyCase kFamilies[] = {
    {"audio PCM", {TestFamily::Audio, WAVE_FORMAT_PCM, 1, 16, kTestRate}, sizeof(WAVEFORMATEX), 16, nullptr},
    {"audio 0xB370", {TestFamily::Audio, kTagB370, 1, 8, kTestRate}, sizeof(WAVEFORMATEX), 16, nullptr},
    {"signal", {TestFamily::Signal, kTagB380, 1, 16, kTestRate}, sizeof(VQXSIGNALFORMAT), 16, nullptr},
    {"signal-2", {TestFamily::Signal2, kTagB370, 1, 32, kTestRate}, sizeof(VQXSIGNALFORMAT2), 24, nullptr},
    {"extended signal", {TestFamily::SignalEx, kTagB380, 1, 16, kTestRate}, sizeof(VQXSIGNALFORMATEX), 0, nullptr},
    {"audio major with a signal-2 block",
     {TestFamily::Signal2, kTagB370, 1, 16, kTestRate},
     sizeof(VQXSIGNALFORMAT2),
     0,
     [](CMediaType& mt) { mt.SetType(&MEDIATYPE_Audio); }},
    {"signal major with a WAVEFORMATEX block",
     {TestFamily::Audio, kTagB380, 1, 16, kTestRate},
     sizeof(WAVEFORMATEX),
     0,
     [](CMediaType& mt) {
         mt.SetType(&MEDIATYPE_VqxSignal);
         mt.SetSubtype(&MEDIASUBTYPE_VqxSignal);
     }},
    {"signal-2 GUIDs with the signal subtype missing",
     {TestFamily::Signal2, kTagB370, 1, 16, kTestRate},
     sizeof(VQXSIGNALFORMAT2),
     0,
     [](CMediaType& mt) { mt.SetSubtype(&MEDIASUBTYPE_PCM); }},
};

// Where a family's fields sit in its block.
struct Offsets
{
    // The defaults are the WAVEFORMATEX layout, with the format tag in the two bytes before
    // channels. The plain signal family shares it, so OffsetsOf returns it for both.
    size_t channels = 2, rate = 4, average = 8, align = 12, bits = 14;
    // True when rate and average are 8-byte doubles instead of DWORDs; MakeBlock picks the type it
    // writes by this.
    bool doubles = false;
};

Offsets OffsetsOf(TestFamily family)
{
    // The two doubles take bytes 4 to 19, which moves align to 20 and bits to 22.
    if (family == TestFamily::Signal2)
        return {2, 4, 12, 20, 22, true};
    if (family == TestFamily::SignalEx)
        return {2, 4, 8, 36, 38, false};
    return {};
}

// MakeBlock turns a content into bytes and InputVerdict says what the input must answer to it.
// Failure messages print the number, counted from 0, so content 6 is Bits24.
enum class Content
{
    Sound,
    Zeros,
    Ones,
    NoChannels,
    ManyChannels,
    HugeBits,
    Bits24,
    NoAlign,
    HugeAlign,
    AbsurdRates,
    HugeExtraSize, // WAVEFORMATEX cbSize 0xFFFF
    RandomA,
    RandomB,
};
// A new enumerator must be added here too or no test uses it, and it needs its own cases in
// MakeBlock and InputVerdict, whose default is to refuse. The order also fixes which random bytes
// RandomA and RandomB get.
constexpr Content kContents[] = {
    Content::Sound,         Content::Zeros,   Content::Ones,    Content::NoChannels, Content::ManyChannels,
    Content::HugeBits,      Content::Bits24,  Content::NoAlign, Content::HugeAlign,  Content::AbsurdRates,
    Content::HugeExtraSize, Content::RandomA, Content::RandomB};

template <typename T>
void Put(std::vector<BYTE>& bytes, size_t offset, T value)
{
    // A field that doesn't fit whole is left out, never written in part. The copy goes through
    // memcpy because a double at offset 4 or 12 needn't be aligned.
    if (offset + sizeof value <= bytes.size())
        std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The family's block, padded with zeros past its structure, then spoilt.
std::vector<BYTE> MakeBlock(const FamilyCase& family, Content content, size_t fullLength, std::mt19937& random)
{
    const CMediaType sound = MakeSignalType(family.fields);
    std::vector<BYTE> bytes(fullLength, 0);
    // The shorter of the two lengths is copied, so neither buffer is overrun; bytes past the sound
    // block keep the zeros from above.
    std::memcpy(bytes.data(), sound.pbFormat, std::min<size_t>(sound.cbFormat, fullLength));
    const Offsets at = OffsetsOf(family.fields.family);
    switch (content)
    {
    case Content::Sound:
        break;
    case Content::Zeros:
        std::fill(bytes.begin(), bytes.end(), BYTE(0));
        break;
    case Content::Ones:
        std::fill(bytes.begin(), bytes.end(), BYTE(0xFF));
        break;
    case Content::NoChannels:
        Put<WORD>(bytes, at.channels, 0);
        break;
    case Content::ManyChannels:
        Put<WORD>(bytes, at.channels, 0xFFFF);
        break;
    case Content::HugeBits:
        Put<WORD>(bytes, at.bits, 0xFFFF);
        break;
    case Content::Bits24:
        // The align of 3 matches one channel of 24 bits (24 / 8), so the block agrees with itself
        // and only the width is left as a reason to refuse it.
        Put<WORD>(bytes, at.bits, 24);
        Put<WORD>(bytes, at.align, 3);
        break;
    case Content::NoAlign:
        Put<WORD>(bytes, at.align, 0);
        break;
    case Content::HugeAlign:
        Put<WORD>(bytes, at.align, 0xFFFF);
        break;
    case Content::AbsurdRates:
        // The doubles get values no integer field can hold: a rate that compares unequal to
        // everything, itself included, and an average of minus infinity.
        if (at.doubles)
        {
            Put<double>(bytes, at.rate, std::numeric_limits<double>::quiet_NaN());
            Put<double>(bytes, at.average, -std::numeric_limits<double>::infinity());
        }
        else
        {
            Put<DWORD>(bytes, at.rate, 0xFFFFFFFF);
            Put<DWORD>(bytes, at.average, 0);
        }
        break;
    case Content::HugeExtraSize:
        // Offset 16 is cbSize only in a WAVEFORMATEX. In the signal-2 layout it falls inside the
        // average, which covers bytes 12 to 19, so there the average is what changes.
        Put<WORD>(bytes, 16, 0xFFFF);
        break;
    case Content::RandomA:
    case Content::RandomB:
        // Each byte takes one draw from the caller's generator, so RandomA and RandomB differ,
        // while a fixed seed repeats the same blocks on every run.
        for (BYTE& b : bytes)
            b = BYTE(random());
        break;
    }
    return bytes;
}

// A media type that borrows its block: nothing of it is freed here.
AM_MEDIA_TYPE BorrowedType(const FamilyCase& family, BYTE* block, ULONG length)
{
    // This type owns a format block of its own that dies with it on return. Only the GUIDs and the
    // sample size are copied out, by value, and never its pbFormat.
    CMediaType guids = MakeSignalType(family.fields);
    if (family.mix != nullptr)
        family.mix(guids);
    AM_MEDIA_TYPE mt{};
    mt.majortype = guids.majortype;
    mt.subtype = guids.subtype;
    mt.formattype = guids.formattype;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = guids.lSampleSize;
    // The block stays the caller's: it must outlive the returned type, and FreeMediaType or
    // DeleteMediaType must not be called on it.
    mt.pbFormat = block;
    mt.cbFormat = length;
    return mt;
}

// What the input must answer: whether the type must be taken (sound
// fields, long enough), must be refused, or may go either way.
enum class Verdict
{
    Take,
    Refuse,
    Either,
};

Verdict InputVerdict(const FamilyCase& family, Content content, const AM_MEDIA_TYPE& mt)
{
    // This comes before the content because a block too short to show its fields is refused even
    // when sound: 23 bytes of signal-2 are refused, 24 are taken. An empty GuardedBlock has a
    // non-null pointer, so its length of 0 is what refuses it.
    if (mt.pbFormat == nullptr || family.fieldsEnd == 0 || mt.cbFormat < family.fieldsEnd)
        return Verdict::Refuse; // no family whose fields can be read
    switch (content)
    {
    case Content::Sound:
    case Content::NoChannels:
    case Content::NoAlign:
    case Content::HugeAlign:
    case Content::AbsurdRates:
    case Content::HugeExtraSize:
        // Zero channels are taken although 0xFFFF channels fall to the default below and are
        // refused.
        return Verdict::Take; // only channels, tag and bits decide
    case Content::RandomA:
    case Content::RandomB:
        // Random bytes may happen to form a sound tag, channel count and width, so for them the
        // input test only asks that the pin's answers agree.
        return Verdict::Either;
    default:
        // Zeros, Ones, ManyChannels, HugeBits and Bits24 end here.
        return Verdict::Refuse;
    }
}

// A case that owns its bytes: mt.pbFormat points into block. Moving a case moves only the
// unique_ptr, so the pointer stays good when the vector grows. Copies of mt are shallow and valid
// only while the case lives.
struct HostileType
{
    std::string name;
    const FamilyCase* family;
    Content content;
    std::unique_ptr<GuardedBlock> block; // null for a NULL block
    AM_MEDIA_TYPE mt;
};

// For each family, every content at every length, then the NULL blocks. A WAVEFORMATEX family has
// 18 bytes, so past is 26: 13 contents times 27 lengths plus 5 NULL blocks make 356 types.
std::vector<HostileType> AllHostileTypes()
{
    std::vector<HostileType> types;
    std::mt19937 random(2718);
    for (const FamilyCase& family : kFamilies)
    {
        const size_t past = family.structureSize + 8;
        for (Content content : kContents)
        {
            // Built once per content, so the blocks of all lengths are prefixes of the same bytes,
            // and two neighbouring cases differ by just one byte at the end.
            const std::vector<BYTE> full = MakeBlock(family, content, past, random);
            for (size_t length = 0; length <= past; ++length)
            {
                HostileType t;
                std::ostringstream name;
                name << family.name << ", content " << int(content) << ", " << length << " bytes";
                t.name = name.str();
                t.family = &family;
                t.content = content;
                // Each prefix gets its own guarded copy. Cutting the length alone would leave
                // readable bytes behind the end, and a read past it would go unnoticed.
                t.block = std::make_unique<GuardedBlock>(std::vector<BYTE>(full.begin(), full.begin() + length));
                t.mt = BorrowedType(family, t.block->Data(), t.block->Size());
                types.push_back(std::move(t));
            }
        }
        // The lengths promise bytes that a NULL pointer doesn't have; the largest two also make
        // sums of length and offset overflow in 32-bit arithmetic.
        for (ULONG length : {ULONG(1), ULONG(family.structureSize), ULONG(past), ULONG(0x7FFFFFFF), ULONG(0xFFFFFFFF)})
        {
            HostileType t;
            t.name = std::string(family.name) + ", NULL block of " + std::to_string(length) + " bytes";
            t.family = &family;
            // Only a placeholder, since there are no bytes: InputVerdict refuses on the NULL
            // pointer before it looks at the content.
            t.content = Content::Sound;
            t.mt = BorrowedType(family, nullptr, length);
            types.push_back(std::move(t));
        }
    }
    return types;
}

std::string Hex(HRESULT hr)
{
    std::ostringstream out;
    out << "0x" << std::hex << static_cast<unsigned long>(hr);
    return out.str();
}

class HostileTypeStress : public GraphTest
{};

// The pins are called directly, without the graph, and each case must leave both of them
// disconnected, or the next one would fail for being connected already. Failures are reported with
// EXPECT, so one bad type doesn't hide the rest.
TEST_F(HostileTypeStress, InputPinAnswersEveryTypeAndTakesOnlySoundOnes)
{
    const std::vector<HostileType> types = AllHostileTypes();
    StressCase stress("hostile types at the input pin", 120);
    StressChain chain(MakeSignalType(kFamilies[0].fields), {});
    ASSERT_TRUE(chain.filter);
    IPin* const source = chain.source->Pin();
    for (const HostileType& t : types)
    {
        // The pin methods take a pointer to a non-const type, and the case is const. The copy
        // still points at the guarded block.
        AM_MEDIA_TYPE mt = t.mt;
        const Verdict verdict = InputVerdict(*t.family, t.content, mt);
        const HRESULT accept = chain.filterIn->QueryAccept(&mt);
        const HRESULT receive = chain.filterIn->ReceiveConnection(source, &mt);
        std::string proposalProblem;
        if (receive == S_OK)
        {
            // The output proposes what follows from the type; it must take it.
            ComPtr<IEnumMediaTypes> proposals;
            AM_MEDIA_TYPE* proposal = nullptr;
            if (chain.filterOut->EnumMediaTypes(&proposals) != S_OK)
                proposalProblem = "the output enumerates nothing";
            // Runs while the input is still connected, since what the output offers depends on the
            // input's type. When the enumeration failed, proposals is null and the loop is
            // skipped.
            while (proposals && proposals->Next(1, &proposal, nullptr) == S_OK)
            {
                if (chain.filterOut->QueryAccept(proposal) != S_OK)
                    proposalProblem = "the output refuses its own proposal";
                // Next hands over an allocated type with its block, so this one is freed here,
                // unlike the borrowed mt.
                DeleteMediaType(proposal);
            }
            // ReceiveConnection connected only this side, so only this side is undone; after the
            // Connect below both pins hold the connection and both are disconnected.
            chain.filterIn->Disconnect();
        }
        // The kit lets either side start a connection; it must answer.
        const HRESULT connect = chain.filterIn->Connect(source, &mt);
        if (connect == S_OK)
        {
            chain.filterIn->Disconnect();
            source->Disconnect();
        }

        std::string problem;
        if (verdict == Verdict::Take && (accept != S_OK || receive != S_OK))
            problem = "a sound type refused";
        else if (verdict == Verdict::Refuse && (accept == S_OK || receive == S_OK))
            problem = "an unsound type taken";
        else if ((accept == S_OK) != (receive == S_OK))
            problem = "QueryAccept and ReceiveConnection disagree";
        else if (connect == S_OK && accept != S_OK)
            problem = "connected with a type QueryAccept refused";
        else
            problem = proposalProblem;
        // The checks above stop at the first that fits, the verdict first, so the message names
        // one problem and the three results show the rest.
        EXPECT_TRUE(stress.Count(problem.empty()))
            << t.name << ": " << problem << " (QueryAccept " << Hex(accept) << ", ReceiveConnection " << Hex(receive)
            << ", Connect " << Hex(connect) << ")";
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// Extensible blocks at every length to past the structure, with the
// sub-formats of PCM, float, a compressed tag and no wave tag.
std::vector<HostileType> ExtensibleHostileTypes()
{
    std::vector<HostileType> types;
    const GUID pcm = MEDIASUBTYPE_PCM;
    // The sub-formats of wave tags differ from PCM's only in Data1, which holds the tag, so
    // changing that one field gives the GUID of another tag.
    GUID adpcm = MEDIASUBTYPE_PCM;
    adpcm.Data1 = 0x0011;
    GUID floats = MEDIASUBTYPE_PCM;
    floats.Data1 = 3;
    const GUID none = MEDIATYPE_VqxSignal;
    for (const GUID& sub : {pcm, floats, adpcm, none})
        for (WORD bits : {WORD(24), WORD(32), WORD(64), WORD(0)})
        {
            WAVEFORMATEXTENSIBLE full{};
            // The derived fields follow from two channels: 24 bits give an align of 2 * 24 / 8 =
            // 6, and 0 bits give an align and an average of 0. The 22 is what WAVEFORMATEXTENSIBLE
            // adds to WAVEFORMATEX, 40 - 18 bytes.
            full.Format = {WAVE_FORMAT_EXTENSIBLE, 2,    kTestRate, kTestRate * 2u * bits / 8u,
                           WORD(2 * bits / 8),     bits, 22};
            full.Samples.wValidBitsPerSample = bits;
            full.SubFormat = sub;
            const auto* bytes = reinterpret_cast<const BYTE*>(&full);
            // Lengths 0 to 44 for each of 16 pairs of sub-format and width, 720 types in all.
            for (size_t length = 0; length <= sizeof full + 4; ++length)
            {
                HostileType t;
                std::ostringstream name;
                name << "extensible, sub-format " << std::hex << sub.Data1 << std::dec << ", " << bits << " bits, "
                     << length << " bytes";
                t.name = name.str();
                // The GUIDs of the media type are the first family's whatever SubFormat says. The
                // content is a placeholder, as InputVerdict is not asked about these types.
                t.family = &kFamilies[0];
                t.content = Content::Sound;
                // Copies no more than the structure's own 40 bytes; the resize below supplies the
                // last four as zeros.
                std::vector<BYTE> block(bytes, bytes + std::min(length, sizeof full));
                block.resize(length, 0);
                t.block = std::make_unique<GuardedBlock>(block);
                t.mt = BorrowedType(kFamilies[0], t.block->Data(), t.block->Size());
                types.push_back(std::move(t));
            }
        }
    return types;
}

// The signal adapter on the same hostile types and on extensible blocks:
// every call answers (a read past a block faults), QueryAccept and
// ReceiveConnection agree, and whatever it takes it offers downstream as one
// channel the change detection takes, which its own output takes too.
TEST_F(HostileTypeStress, SignalAdapterAnswersEveryTypeAndOffersOnlyWhatTheChangeDetectionTakes)
{
    std::vector<HostileType> types = AllHostileTypes();
    for (HostileType& t : ExtensibleHostileTypes())
        types.push_back(std::move(t));
    StressCase stress("hostile types at the signal adapter", 120);
    // The typed pointer is kept for Pin(), which IBaseFilter doesn't have, and is good only while
    // the filter is held by a reference such as sourceFilter.
    auto* source = new CTestSourceFilter(MakeSignalType(kFamilies[0].fields), {}, {});
    const ComPtr<IBaseFilter> sourceFilter = Velotra::Adopt(static_cast<IBaseFilter*>(source));
    ComPtr<IBaseFilter> adapter;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&adapter)));
    FilterGraph graph;
    graph.Add(sourceFilter.Get(), L"source");
    graph.Add(adapter.Get(), L"adapter");
    const ComPtr<IPin> adapterIn = PinOf(adapter.Get(), PINDIR_INPUT);
    const ComPtr<IPin> adapterOut = PinOf(adapter.Get(), PINDIR_OUTPUT);
    ASSERT_TRUE(adapterIn && adapterOut);
    // Counts the types taken, because an adapter that refused everything would pass each check in
    // the loop.
    size_t taken = 0;
    for (const HostileType& t : types)
    {
        AM_MEDIA_TYPE mt = t.mt;
        const HRESULT accept = adapterIn->QueryAccept(&mt);
        const HRESULT receive = adapterIn->ReceiveConnection(source->Pin(), &mt);
        std::string problem;
        if ((accept == S_OK) != (receive == S_OK))
            problem = "QueryAccept and ReceiveConnection disagree";
        if (receive == S_OK)
        {
            ++taken;
            ComPtr<IEnumMediaTypes> proposals;
            AM_MEDIA_TYPE* proposal = nullptr;
            // Only the first proposal is looked at. Next is not called when the enumeration
            // failed, as proposals would be null.
            if (adapterOut->EnumMediaTypes(&proposals) != S_OK || proposals->Next(1, &proposal, nullptr) != S_OK)
                problem = "the output proposes nothing";
            else
            {
                // Asks the policy itself what the change detection's input would say, so no such
                // filter has to be connected for each case.
                if (!Velotra::MediaTypePolicy::JudgeMediaType(Velotra::MediaTypePolicy::PinSide::Input, *proposal)
                         .accepted)
                    problem = "it offers a type the change detection refuses";
                else if (adapterOut->QueryAccept(proposal) != S_OK)
                    problem = "the output refuses its own proposal";
                DeleteMediaType(proposal);
            }
            // Undoes the adapter's side, the only one connected, before the next case.
            adapterIn->Disconnect();
        }
        EXPECT_TRUE(stress.Count(problem.empty())) << t.name << ": " << problem << " (QueryAccept " << Hex(accept)
                                                   << ", ReceiveConnection " << Hex(receive) << ")";
    }
    // The sound types of the families are among them.
    EXPECT_LT(0u, taken);
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// No verdict is expected of the output here. It must answer each call, must not connect with a
// type its QueryAccept refused, and must leave the input connected or able to be connected again.
TEST_F(HostileTypeStress, OutputPinAnswersEveryType)
{
    const std::vector<HostileType> types = AllHostileTypes();
    StressCase stress("hostile types at the output pin", 120);
    const CMediaType input = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate});
    StressChain chain(input, {});
    ASSERT_TRUE(chain.filter);
    // The input has to be connected first, because the types the output can offer follow from it.
    ASSERT_EQ(S_OK, chain.graph.Connect(chain.source->Pin(), chain.filterIn.Get()));
    IPin* const sink = chain.sink->Pin();
    for (const HostileType& t : types)
    {
        AM_MEDIA_TYPE mt = t.mt;
        const HRESULT accept = chain.filterOut->QueryAccept(&mt);
        const HRESULT receive = chain.filterOut->ReceiveConnection(sink, &mt);
        if (receive == S_OK)
            chain.filterOut->Disconnect();
        const HRESULT connect = chain.filterOut->Connect(sink, &mt);
        if (connect == S_OK)
        {
            // Both ends are disconnected, each by its own call, since disconnecting one pin leaves
            // the other connected.
            chain.graph.graph->Disconnect(chain.filterOut.Get());
            chain.graph.graph->Disconnect(sink);
        }
        std::string problem;
        if ((connect == S_OK || receive == S_OK) && accept != S_OK)
            problem = "connected with a type QueryAccept refused";
        // A connection that reconnected the input may have left it apart.
        if (!IsConnected(chain.filterIn.Get()) &&
            chain.graph.Connect(chain.source->Pin(), chain.filterIn.Get()) != S_OK)
            problem = "the input could not be connected again";
        EXPECT_TRUE(stress.Count(problem.empty()))
            << t.name << ": " << problem << " (QueryAccept " << Hex(accept) << ", ReceiveConnection " << Hex(receive)
            << ", Connect " << Hex(connect) << ")";
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// The marks a discontinuity sample of these values gets, at width.
std::vector<BYTE> ProbeBytes(unsigned width)
{
    // Equal neighbours, changes and a negative value, all small enough for one signed byte, so the
    // same values can be packed at each width. At 4 bytes they take 24 bytes, well within the
    // 64-byte buffers.
    return PackValues({5, 5, 7, 7, -1, 3}, width);
}

// For each type, one sample carries it, then a plain one shows which width the filter now works
// at. Each case has to end with the graph running at the connection's width and the sink's records
// empty, as the next one starts from there.
TEST_F(HostileTypeStress, SamplesCarryingEveryTypeGetAnAnswerAndTheStreamKeepsItsWidth)
{
    const std::vector<HostileType> types = AllHostileTypes();
    StressCase stress("hostile types on samples", 180);
    for (const FamilyCase& family : kFamilies)
    {
        SCOPED_TRACE(family.name);
        // Types of no family ride on a stream of the first family.
        const FamilyCase& streamFamily = family.fieldsEnd != 0 ? family : kFamilies[0];
        const CMediaType connection = MakeSignalType(streamFamily.fields);
        const unsigned width = streamFamily.fields.bits / 8;
        TestSourceOptions options;
        // The script is empty and the test delivers the samples itself, so the source must not end
        // the stream before them.
        options.endOfStream = false;
        options.bufferSize = 64;
        StressChain chain(connection, {}, options);
        ASSERT_TRUE(chain.filter);
        ASSERT_EQ(S_OK, chain.Connect());
        // Run may answer S_FALSE while the change of state is still under way, so success is
        // tested, not S_OK.
        ASSERT_TRUE(SUCCEEDED(chain.graph.control->Run()));
        CTestSourcePin* const pin = chain.source->Pin();
        const std::vector<BYTE> probe = ProbeBytes(width);

        for (const HostileType& t : types)
        {
            // Compares addresses, which works because each case points at its row in kFamilies.
            if (t.family != &family)
                continue;
            std::string problem;
            AM_MEDIA_TYPE mt = t.mt;
            const size_t before = chain.sink->SampleCount();
            // The bytes are packed at the connection's width even if the type says another, so for
            // this sample only its arrival is checked, not its marks.
            const HRESULT carried = DeliverSample(pin, probe, false, &mt);
            const size_t afterCarried = chain.sink->SampleCount();
            if (carried == S_OK && t.family->fieldsEnd == 0)
                problem = "a type of no family was taken";
            else if (carried == S_OK && afterCarried != before + 1)
                problem = "a sample taken with its type reached nobody";
            else if (FAILED(carried) && afterCarried != before)
                problem = "a sample refused for its type was delivered";
            if (FAILED(carried))
            {
                // A streaming error holds the input until the graph stops.
                chain.graph.control->Stop();
                chain.graph.control->Run();
            }

            // The width now: the carried type's when it was taken.
            unsigned now = width;
            // The bits field may be read only when the block reaches fieldsEnd; in a shorter one
            // the read would run into the inaccessible page. A taken sound type gives the
            // connection's width again, while one of 32 bits would make now 4.
            if (carried == S_OK && mt.pbFormat != nullptr && t.family->fieldsEnd != 0 &&
                mt.cbFormat >= t.family->fieldsEnd)
            {
                WORD bits = 0;
                std::memcpy(&bits, mt.pbFormat + OffsetsOf(t.family->fields.family).bits, sizeof bits);
                now = bits / 8;
            }
            // A plain discontinuity sample after it is marked at that width.
            const std::vector<BYTE> plain = ProbeBytes(now);
            // The discontinuity makes the marks independent of all samples before, so a fresh
            // ReferenceMarker can give the expected bytes.
            const HRESULT hr = DeliverSample(pin, plain, true);
            const std::vector<ReceivedSample> received = chain.sink->Samples();
            if (problem.empty() && hr != S_OK)
                problem = "the plain sample after it failed with " + Hex(hr);
            else if (problem.empty() &&
                     (received.empty() || received.back().data != ReferenceMarker{}.Mark(plain, now, true)))
                problem = "the plain sample after it was marked wrongly";
            if (now != width)
            {
                // Back to the connection's type for the next case.
                DeliverSample(pin, {}, false, const_cast<CMediaType*>(&connection));
            }
            // After the change back, so that anything the empty sample left at the sink doesn't
            // stay for the next case.
            chain.sink->ClearRecords();
            EXPECT_TRUE(stress.Count(problem.empty()))
                << t.name << ": " << problem << " (carrying sample " << Hex(carried) << ")";
        }
        EXPECT_EQ(S_OK, chain.graph.control->Stop());
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// Types the input takes although fields it does not judge are absurd: a
// stream through them is marked exactly, or the output refuses to connect
// and nothing streams.
TEST_F(HostileTypeStress, TakenTypesWithAbsurdFieldsStreamExactly)
{
    StressCase stress("taken types with absurd fields, end to end", 120);
    // MakeBlock needs a generator, but none of the contents used here draws from it.
    std::mt19937 random(314);
    std::uint32_t seed = 500;
    int streamed = 0;
    for (const FamilyCase& family : kFamilies)
    {
        if (family.fieldsEnd == 0)
            continue;
        for (Content content :
             {Content::NoChannels, Content::NoAlign, Content::HugeAlign, Content::AbsurdRates, Content::HugeExtraSize})
        {
            // The shortest block the input takes and the whole structure. For a WAVEFORMATEX these
            // are 16 and 18 bytes, so at 16 the spoilt cbSize is cut off and HugeExtraSize leaves
            // a sound block.
            for (size_t length : {family.fieldsEnd, family.structureSize})
            {
                std::vector<BYTE> block = MakeBlock(family, content, family.structureSize, random);
                block.resize(length);
                CMediaType input = MakeSignalType(family.fields);
                // SetFormat copies the bytes into the type, so block may go away while the graph
                // still uses input.
                input.SetFormat(block.data(), ULONG(block.size()));
                const Stream stream = MakeStream(family.fields.bits / 8, seed++, 30);
                StressChain chain(input, stream.script);
                ASSERT_TRUE(chain.filter);
                std::ostringstream problem;
                const HRESULT in = chain.graph.Connect(chain.source->Pin(), chain.filterIn.Get());
                // Takes over the input's failure, so that out is S_OK only when both connections
                // were made.
                const HRESULT out = SUCCEEDED(in) ? chain.graph.Connect(chain.filterOut.Get(), chain.sink->Pin()) : in;
                if (in != S_OK)
                    problem << "the input refused it (0x" << std::hex << in << ")";
                else if (out == S_OK)
                {
                    ++streamed;
                    chain.graph.RunToCompletion();
                    problem << CompareMarks(chain.sink->Samples(), stream);
                }
                else if (IsConnected(chain.sink->Pin()))
                    problem << "the output failed to connect but the sink is connected";
                const std::string message = problem.str();
                EXPECT_TRUE(stress.Count(message.empty()))
                    << family.name << ", content " << int(content) << ", " << length << " bytes: " << message;
            }
        }
    }
    // The count is printed and not checked, because a refusal at the output is as good an outcome
    // as an exact stream.
    std::printf("[stress] %d of them streamed, the rest refused at the output\n", streamed);
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
