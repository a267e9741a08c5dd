// The signal adapter, created from its registered module, between the
// framework's test filters: every sample (its whole blocks) and stream event
// passed through as sent, the change detection's scaled marks and description handed on, the
// output types it takes and refuses, and an input reconnection the output
// follows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <oleauto.h>
#include <uuids.h>
#include <wrl/client.h>

#include "changedetectiongraph.h"
#include "filtergraph.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "adopt.h"
#include "uniqueresource.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

ComPtr<IBaseFilter> CreateAdapter()
{
    // The class is created through COM by its id, so the module must be registered before these
    // tests run. A failure gives a null pointer, which the callers check before they use it.
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    return filter;
}

ComPtr<IBaseFilter> MakeSink(CTestSinkFilter*& sink, TestSinkOptions options)
{
    // The sink comes back twice: as the returned owning pointer and as a raw pointer for the
    // test's own queries. The raw one holds no reference and stays valid only while something
    // else, in these tests the graph, keeps the filter.
    sink = new CTestSinkFilter(std::move(options));
    return Velotra::Adopt(static_cast<IBaseFilter*>(sink));
}

// The flags the kit records for a sample the test source pushed.
DWORD SentFlags(const TestScriptItem& item)
{
    DWORD flags = 0;
    // A valid time in a script item always means both start and stop, so the two flags go
    // together.
    if (item.timeValid)
        flags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    if (item.discontinuity)
        flags |= AM_SAMPLE_DATADISCONTINUITY;
    if (item.syncPoint)
        flags |= AM_SAMPLE_SPLICEPOINT;
    if (item.preroll)
        flags |= AM_SAMPLE_PREROLL;
    if (item.mediaType)
        flags |= AM_SAMPLE_TYPECHANGED;
    return flags;
}

std::vector<BYTE> Bytes(size_t count, std::uint32_t seed)
{
    std::vector<BYTE> bytes(count);
    for (BYTE& b : bytes)
    {
        // A fixed seed gives the same bytes on every run. The arithmetic wraps modulo 2^32, and
        // the byte is taken from bits 16 to 23 because the low bits of such a generator repeat
        // quickly. Seed 1 gives 1103527590 first, whose byte is 198.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 16);
    }
    return bytes;
}

// What the adapter passes of a sample's data: its whole blocks, without a
// stray part of one at the end.
std::vector<BYTE> WholeBlocks(const std::vector<BYTE>& data, size_t block)
{
    // The integer division comes first and drops the remainder: 1001 bytes in blocks of 4 give 250
    // * 4 = 1000. Data shorter than one block gives an empty result.
    return {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / block * block)};
}

// The sink asks for tiny buffers and takes the connection type and the one
// type change of the script: a change that arrived altered would be refused.
TEST_F(GraphTest, AdapterPassesEverySampleAndStreamEventThroughAsSent)
{
    // The two types differ in block size, 2 bytes for 16-bit mono and 4 for 32-bit mono, and the
    // expected data below depends on which is in force.
    const CMediaType input = MakeSignalType({TestFamily::Audio, 1, 1, 16, kTestRate});
    const CMediaType wide = MakeSignalType({TestFamily::Audio, kTagB370, 1, 32, kTestRate});

    TestScript script;
    script.push_back(TestScriptItem::Sample(Bytes(6, 1)));
    script.back().timeValid = true;
    script.back().start = 0;
    script.back().stop = 30000;
    script.back().discontinuity = true;
    script.back().syncPoint = true;
    // A sample without data must still arrive as a sample of its own, or all later ones would be
    // compared with the wrong item.
    script.push_back(TestScriptItem::Sample({}));
    // At 8192 bytes this is the longest sample of the script. It has to arrive in one piece
    // although the sink asks for tiny buffers.
    script.push_back(TestScriptItem::Sample(Bytes(8192, 2)));
    script.back().preroll = true;
    script.back().propertyBlock = {1, 2, 3, 4, 5};
    script.push_back(TestScriptItem::Segment(0, 50000000, 2.0));
    script.push_back(TestScriptItem::Sample({9, 9}));
    // A control sample is not signal data, so its bytes are expected unchanged and are not cut to
    // whole blocks.
    script.back().streamId = AM_STREAM_CONTROL;
    script.push_back(TestScriptItem::Sample(Bytes(16, 3)));
    // From this sample on the stream has the wide type. Its 16 bytes are four whole blocks of 4.
    script.back().mediaType = std::make_shared<CMediaType>(wide);
    script.back().timeValid = true;
    script.back().start = 40000;
    // Stop equals start on purpose: a sample of no duration must keep its times.
    script.back().stop = 40000;
    script.push_back(TestScriptItem::FlushItem());
    // With blocks of 4 bytes, 1000 of these 1001 bytes are passed and the last one is dropped.
    // This also shows that the type change outlasts the flush.
    script.push_back(TestScriptItem::Sample(Bytes(1001, 4)));
    script.back().timeValid = true;
    // A negative start, as for data from before the segment's beginning, has to pass without being
    // clamped to 0.
    script.back().start = -5;
    script.back().stop = 7000000;
    script.back().syncPoint = true;

    TestSinkOptions sinkOptions;
    sinkOptions.accept = {input, wide};
    sinkOptions.hasRequirements = true;
    sinkOptions.requirements = {1, 16, 1, 0};
    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    graph.Add(MakeSource(source, input, script).Get(), L"source");
    const ComPtr<IBaseFilter> adapter = CreateAdapter();
    ASSERT_TRUE(adapter);
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(MakeSink(sink, sinkOptions).Get(), L"sink");
    // The input is connected first, because the adapter's output offers and accepts nothing until
    // it has an input type.
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    EXPECT_TRUE(ConnectionType(sink->Pin()) == input);

    graph.RunToCompletion();

    for (const HRESULT hr : source->Pin()->DeliverResults())
        EXPECT_EQ(S_OK, hr);
    // Segments and flushes are left out, so that entry i here belongs to received sample i. The
    // pointers lead into script, which must not change from here on.
    std::vector<const TestScriptItem*> sent;
    for (const TestScriptItem& item : script)
        if (item.kind == TestScriptItem::Kind::Sample)
            sent.push_back(&item);
    const std::vector<ReceivedSample> received = sink->Samples();
    // The loop indexes both lists by the same i, so a different count has to end the test here.
    ASSERT_EQ(sent.size(), received.size());
    size_t block = 2;
    for (size_t i = 0; i < received.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        const TestScriptItem& item = *sent[i];
        // The change applies to the sample that carries it and to the ones after it, so the block
        // size is updated before the comparison and never set back.
        if (item.mediaType)
            block = 4;
        EXPECT_EQ(item.streamId == AM_STREAM_MEDIA ? WholeBlocks(item.data, block) : item.data, received[i].data);
        EXPECT_EQ(SentFlags(item), received[i].sampleFlags);
        // Without a valid time the sample's times mean nothing, and the flags compared above
        // already show that none was set.
        if (item.timeValid)
        {
            EXPECT_EQ(item.start, received[i].start);
            EXPECT_EQ(item.stop, received[i].stop);
        }
        EXPECT_EQ(item.streamId, received[i].streamId);
        EXPECT_EQ(item.propertyBlock, received[i].propertyBlock);
    }
    const std::vector<ReceivedSegment> segments = sink->Segments();
    // The script sends one segment and one flush, so exactly one of each may arrive: the adapter
    // neither swallows such events nor adds its own.
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(0, segments[0].start);
    EXPECT_EQ(50000000, segments[0].stop);
    EXPECT_EQ(2.0, segments[0].rate);
    EXPECT_EQ(1, sink->BeginFlushCount());
    EXPECT_EQ(1, sink->EndFlushCount());
    EXPECT_EQ(1, sink->EndOfStreamCount());
}

// Behind the change detection the adapter takes the 8-bit marks and hands
// them on with their 1/128 scale and the description the marks were given.
TEST_F(GraphTest, AdapterHandsOnTheMarksWithTheirScaleAndDescription)
{
    const CMediaType input = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate});
    const Stream stream = MakeStream(2, 41);

    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    graph.Add(MakeSource(source, input, stream.script, {ReconnectionType(input)}).Get(), L"source");
    const ComPtr<IBaseFilter> marker = CreateChangeDetection();
    ASSERT_TRUE(marker);
    graph.Add(marker.Get(), L"change detection");
    const ComPtr<IBaseFilter> adapter = CreateAdapter();
    ASSERT_TRUE(adapter);
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(MakeSink(sink, {}).Get(), L"sink");
    // The text is set before any pin is connected, so that it is already there when the
    // descriptions are handed down the chain.
    ASSERT_EQ(S_OK, source->Pin()->SetText(L"upstream"));

    // The chain is connected from the source downwards, as each filter's output type follows from
    // its input.
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(marker.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(marker.Get(), PINDIR_OUTPUT).Get(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    ExpectOutputType(ConnectionType(sink->Pin()), input);

    // The description is read from the sink's pin before the graph runs, so it must have come with
    // the connection and not with a sample.
    const ComPtr<IVqxStreamDescription> description = DescriptionOf(static_cast<IPin*>(sink->Pin()));
    ASSERT_TRUE(description);
    EXPECT_EQ(kMarkScale, Slot(description.Get(), &IVqxStreamDescription::GetScale1));
    EXPECT_EQ(kMarkScale, Slot(description.Get(), &IVqxStreamDescription::GetScale2));
    Velotra::UniqueBstr text;
    EXPECT_EQ(S_OK, description->GetText(text.Put()));
    EXPECT_EQ(L"upstream", Velotra::TextOf(text));

    graph.RunToCompletion();

    const std::vector<ReceivedSample> received = sink->Samples();
    // One sample of marks is expected for each entry in stream.marks, in order, which lets the
    // loop match them by index.
    ASSERT_EQ(stream.marks.size(), received.size());
    for (size_t i = 0; i < received.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        EXPECT_EQ(stream.marks[i], received[i].data);
        // The scales are compared only once the sample is known to carry them.
        ASSERT_TRUE(received[i].hasScale);
        EXPECT_EQ(kMarkScale, received[i].scale1);
        EXPECT_EQ(kMarkScale, received[i].scale2);
        // The start times are those of the source's script, so neither the change detection nor
        // the adapter may shift them.
        EXPECT_EQ(stream.script[i].start, received[i].start);
    }
}

// Writes a WORD of the block at the field's offset (wave and signal-2 layouts).
void WriteBlockAlign(CMediaType& mt, WORD align)
{
    // The field lies at a different offset in the two layouts. Every format type other than
    // FORMAT_VqxSignal2 is taken to have the wave layout, and the caller must pass a format block
    // that reaches past the field.
    const size_t offset = mt.formattype == FORMAT_VqxSignal2 ? offsetof(VQXSIGNALFORMAT2, nBlockAlign)
                                                             : offsetof(VQXSIGNALFORMAT, nBlockAlign);
    std::memcpy(mt.pbFormat + offset, &align, sizeof align);
}

// The output takes its input's type at any average bytes per second, and
// refuses every other difference, each on its own.
TEST_F(GraphTest, AdapterOutputTakesTheInputTypeAtAnyAverageAndNothingElse)
{
    struct Change
    {
        const char* name;
        bool accepted;
        // Each entry builds its candidate from the input's fields or from the finished input type.
        // The fields are taken by value where they are edited, so one change does not leak into
        // the next.
        std::function<CMediaType(const SignalTypeFields&, const CMediaType&)> make;
    };
    const auto average = [](const CMediaType& mt) { return ReadSignalFields(mt).avgBytesPerSec; };
    // Rebuilding a type from changed fields may give it another average as well. Putting the
    // input's average back leaves the named change as the reason for a refusal.
    const auto atAverageOf = [&](SignalTypeFields fields, const CMediaType& input) {
        return WithAverageBytesPerSecond(MakeSignalType(fields), average(input));
    };
    const Change changes[] = {
        {"the input type", true, [](const SignalTypeFields&, const CMediaType& in) { return in; }},
        {"half the average", true,
         [&](const SignalTypeFields&, const CMediaType& in) { return WithAverageBytesPerSecond(in, average(in) / 2); }},
        {"no average", true,
         [](const SignalTypeFields&, const CMediaType& in) { return WithAverageBytesPerSecond(in, 0); }},
        {"another rate", false,
         [&](SignalTypeFields f, const CMediaType& in) {
             f.rate *= 2;
             return atAverageOf(f, in);
         }},
        {"another width", false,
         [&](SignalTypeFields f, const CMediaType& in) {
             f.bits = 32;
             return atAverageOf(f, in);
         }},
        {"another format tag", false,
         [&](SignalTypeFields f, const CMediaType& in) {
             // Each input gets a tag that differs from its own: 1 becomes kTagB370, and the other
             // two tags become 1.
             f.tag = f.tag == 1 ? kTagB370 : 1;
             return atAverageOf(f, in);
         }},
        {"no channel count", false,
         [&](SignalTypeFields f, const CMediaType& in) {
             f.channels = 0;
             return atAverageOf(f, in);
         }},
        {"another block alignment", false,
         [](const SignalTypeFields&, const CMediaType& in) {
             CMediaType mt(in);
             // The inputs are 16-bit mono with blocks of 2 bytes, so 4 contradicts the other
             // fields, which stay as they were.
             WriteBlockAlign(mt, 4);
             return mt;
         }},
        {"another family", false,
         [&](SignalTypeFields f, const CMediaType& in) {
             // Signal2 turns into Audio, while Audio and Signal both turn into Signal2, so the
             // family differs for each input.
             f.family = f.family == TestFamily::Signal2 ? TestFamily::Audio : TestFamily::Signal2;
             return atAverageOf(f, in);
         }},
        {"a longer format block", false,
         [](const SignalTypeFields&, const CMediaType& in) {
             std::vector<BYTE> block(in.pbFormat, in.pbFormat + in.cbFormat);
             // Two zero bytes are added and the rest stays equal, so a comparison of the known
             // fields alone would not notice the difference.
             block.resize(block.size() + 2, 0);
             CMediaType mt(in);
             mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
             return mt;
         }},
        {"another subtype", false,
         [](const SignalTypeFields&, const CMediaType& in) {
             CMediaType mt(in);
             // GUID_NULL often stands for any subtype in DirectShow, but here it has to be refused
             // like any other wrong one.
             mt.subtype = GUID_NULL;
             return mt;
         }},
    };
    const SignalTypeFields inputs[] = {
        {TestFamily::Audio, 1, 1, 16, kTestRate},
        {TestFamily::Signal, kTagB380, 1, 16, kTestRate},
        {TestFamily::Signal2, kTagB370, 1, 16, kTestRate},
    };
    for (const SignalTypeFields& fields : inputs)
    {
        const CMediaType input = MakeSignalType(fields);
        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        // Each input type gets a graph and an adapter of its own, so nothing remains from the
        // connections of the previous one.
        FilterGraph graph;
        graph.Add(MakeSource(source, input, {}).Get(), L"source");
        const ComPtr<IBaseFilter> adapter = CreateAdapter();
        ASSERT_TRUE(adapter);
        graph.Add(adapter.Get(), L"adapter");
        graph.Add(MakeSink(sink, {}).Get(), L"sink");
        const ComPtr<IPin> adapterOut = PinOf(adapter.Get(), PINDIR_OUTPUT);

        // Nothing is offered or taken before the input is connected.
        ComPtr<IEnumMediaTypes> offers;
        UniqueMediaType offered;
        ASSERT_EQ(S_OK, adapterOut->EnumMediaTypes(&offers));
        EXPECT_EQ(S_FALSE, offers->Next(1, offered.Put(), nullptr));
        // Even the type that is accepted later is refused at this point, since there is no input
        // type yet to compare it with.
        EXPECT_EQ(S_FALSE, adapterOut->QueryAccept(&input));

        ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(adapter.Get(), PINDIR_INPUT).Get()));
        // A new enumerator is fetched after the input is connected, and it must offer exactly one
        // type, the input's own.
        ASSERT_EQ(S_OK, adapterOut->EnumMediaTypes(offers.ReleaseAndGetAddressOf()));
        ASSERT_EQ(S_OK, offers->Next(1, offered.Put(), nullptr));
        EXPECT_TRUE(CMediaType(*offered.Get()) == input);
        EXPECT_EQ(S_FALSE, offers->Next(1, offered.Put(), nullptr));

        for (const Change& change : changes)
        {
            SCOPED_TRACE(testing::Message() << "family " << int(fields.family) << ", " << change.name);
            const CMediaType candidate = change.make(fields, input);
            EXPECT_EQ(change.accepted ? S_OK : S_FALSE, adapterOut->QueryAccept(&candidate));
            // QueryAccept and a real connection are both tried, as a pin could answer one way and
            // connect another. The sink has no accept list here, so the verdict is meant to come
            // from the adapter.
            const HRESULT connected = graph.graph->ConnectDirect(adapterOut.Get(), sink->Pin(), &candidate);
            EXPECT_EQ(change.accepted, SUCCEEDED(connected)) << std::hex << connected;
            if (SUCCEEDED(connected))
            {
                EXPECT_TRUE(ConnectionType(sink->Pin()) == candidate);
                // The graph's Disconnect breaks only the pin it is given, so both ends must be
                // disconnected before the next candidate can be tried.
                EXPECT_EQ(S_OK, graph.graph->Disconnect(adapterOut.Get()));
                EXPECT_EQ(S_OK, graph.graph->Disconnect(sink->Pin()));
            }
            // This holds after a refusal too: a failed attempt must not leave the output half
            // connected.
            EXPECT_FALSE(IsConnected(adapterOut.Get()));
        }
    }
}

// An input reconnected with other values leaves the output describing bytes
// that no longer arrive: the output is reconnected with the input's type.
TEST_F(GraphTest, AdapterInputReconnectedAtAnotherRateReconnectsTheOutput)
{
    // Only the rate differs, so a block is 2 bytes before and after, and the data expected at the
    // end does not depend on the reconnection.
    const CMediaType at1000 = MakeSignalType({TestFamily::Audio, 1, 1, 16, 1000});
    const CMediaType at2000 = MakeSignalType({TestFamily::Audio, 1, 1, 16, 2000});
    const Stream stream = MakeStream(2, 43, 40);

    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    graph.Add(MakeSource(source, at1000, stream.script, {at2000}).Get(), L"source");
    const ComPtr<IBaseFilter> adapter = CreateAdapter();
    ASSERT_TRUE(adapter);
    graph.Add(adapter.Get(), L"adapter");
    graph.Add(MakeSink(sink, {}).Get(), L"sink");
    const ComPtr<IPin> adapterIn = PinOf(adapter.Get(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), adapterIn.Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(adapter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    EXPECT_TRUE(ConnectionType(sink->Pin()) == at1000);

    // The test reconnects only the source's pin. The new type at the sink must therefore come from
    // the adapter reconnecting its own output.
    ASSERT_EQ(S_OK, graph.graph->ReconnectEx(source->Pin(), &at2000));

    EXPECT_TRUE(ConnectionType(adapterIn.Get()) == at2000);
    EXPECT_TRUE(ConnectionType(sink->Pin()) == at2000);
    // Running the stream afterwards shows that the new connections also carry data, with no sample
    // lost and each cut only to whole blocks.
    graph.RunToCompletion();
    const std::vector<ReceivedSample> received = sink->Samples();
    ASSERT_EQ(stream.script.size(), received.size());
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(WholeBlocks(stream.script[i].data, 2), received[i].data) << "sample " << i;
}

} // namespace
