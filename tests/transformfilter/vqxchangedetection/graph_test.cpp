// The filter, created from its registered module, in the platform's graph
// manager with the framework's test filters around it: every accepted input
// type marked end to end with the input reconnected to the output's rate, the
// output type and scale, the stream description handed downstream, the
// filter's reconnection at another rate, and refused types.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <oleauto.h>
#include <wrl/client.h>

#include "changedetectiongraph.h"
#include "filtergraph.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "adopt.h"
#include "uniqueresource.h"

using Microsoft::WRL::ComPtr;

namespace
{

// Each accepted type goes through the same order: fill the source's description, connect the
// input, connect the output, check types and description, then run and compare sample by sample.
// The description is set before connecting so that it is there for the filter to pick up.
TEST_F(GraphTest, EveryAcceptedTypeIsMarkedEndToEndIntoTheFrameworkSink)
{
    ForEachAcceptedRun(1, [](FilterGraph& graph, const AcceptedType& accepted, const AcceptedRun& run) {
        const CMediaType reconnected = ReconnectionType(run.input);
        const unsigned width = accepted.fields.bits / 8;
        CTestSinkFilter* sink = nullptr;
        graph.Add(MakeSink(sink).Get(), L"sink");

        // A description upstream for the filter to hand on.
        ASSERT_EQ(S_OK, run.source->Pin()->SetText(L"upstream"));
        ASSERT_EQ(S_OK, run.source->Pin()->SetDouble3(5.0));

        const ComPtr<IPin> filterIn = PinOf(run.filter.Get(), PINDIR_INPUT);
        const ComPtr<IPin> filterOut = PinOf(run.filter.Get(), PINDIR_OUTPUT);
        // The input is connected first because the output proposes no type until then.
        ASSERT_EQ(S_OK, graph.Connect(run.source->Pin(), filterIn.Get()));
        ASSERT_EQ(S_OK, graph.Connect(filterOut.Get(), sink->Pin()));

        // Wider inputs were reconnected to the rate of the marks.
        EXPECT_TRUE(ConnectionType(filterIn.Get()) == (width == 1 ? run.input : reconnected));
        // For 16-bit mono at 2000 the input declares 4000 bytes per second, while the output and
        // the reconnected input both declare 2000. At 8 bits the two rates already agree, so the
        // input type stays as it was.
        ExpectOutputType(ConnectionType(sink->Pin()), run.input);

        const ComPtr<IVqxStreamDescription> description = DescriptionOf(static_cast<IPin*>(sink->Pin()));
        ASSERT_TRUE(description);
        // Both scales are the filter's own, 0.0078125 or 1/128, while the 5.0 and the text set on
        // the source must arrive unchanged.
        EXPECT_EQ(kMarkScale, Slot(description.Get(), &IVqxStreamDescription::GetScale1));
        EXPECT_EQ(kMarkScale, Slot(description.Get(), &IVqxStreamDescription::GetScale2));
        EXPECT_EQ(5.0, Slot(description.Get(), &IVqxStreamDescription::GetDouble3));
        // The start value of -1 differs from the expected 0, so a call that succeeds without
        // writing the slot is noticed. The same holds for entry below.
        LONG slot = -1;
        EXPECT_EQ(S_OK, description->GetInteger2(&slot));
        EXPECT_EQ(0, slot);
        Velotra::UniqueBstr text;
        EXPECT_EQ(S_OK, description->GetText(text.Put()));
        EXPECT_EQ(L"upstream", Velotra::TextOf(text));
        ComPtr<IVqxDescriptionExtension1> extension1;
        ASSERT_EQ(S_OK, description.As(&extension1));
        LONG entry = -1;
        EXPECT_EQ(S_OK, extension1->GetEntry(0, &entry));
        EXPECT_EQ(1, entry);

        graph.RunToCompletion();

        const std::vector<ReceivedSample> received = sink->Samples();
        // One sample must arrive for each one sent, the empty ones included. The loop indexes the
        // script and the marks by the received position, so a different count has to end the body
        // here.
        ASSERT_EQ(run.stream.script.size(), received.size());
        for (size_t i = 0; i < received.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "sample " << i);
            // Where a sample ends in part of a value, the expected marks come from the reference
            // run over those same bytes.
            EXPECT_EQ(run.stream.marks[i], received[i].data);
            EXPECT_TRUE(received[i].hasScale);
            EXPECT_EQ(kMarkScale, received[i].scale1);
            EXPECT_EQ(kMarkScale, received[i].scale2);
            // The flag is masked out of sampleFlags and turned into a bool to compare with the
            // script's.
            EXPECT_EQ(run.stream.script[i].discontinuity, (received[i].sampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
            EXPECT_EQ(run.stream.script[i].start, received[i].start);
        }
    });
}

// With the output connected at one rate, reconnecting the input at another
// makes the filter ask the output to follow, keeping its 8-bit layout.
TEST_F(GraphTest, InputReconnectedAtAnotherRateReconnectsTheOutput)
{
    const CMediaType at1000 = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, 1000});
    const CMediaType at2000 = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, 2000});
    // 40 samples are enough to include the empty one at 5, the single value at 6 and the odd
    // trailing bytes at 3, 20 and 37. The samples do not depend on the rate, so the marks hold
    // after the reconnection too.
    const Stream stream = MakeStream(2, 7, 40);

    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    // The source has to take two further types: the first when connecting the output reconnects
    // the input, the second when the test reconnects it at 2000.
    graph.Add(MakeSource(source, at1000, stream.script, {ReconnectionType(at1000), at2000}).Get(), L"source");
    const ComPtr<IBaseFilter> filter = CreateChangeDetection();
    ASSERT_TRUE(filter);
    graph.Add(filter.Get(), L"change detection");
    graph.Add(MakeSink(sink).Get(), L"sink");
    const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), filterIn.Get()));
    ASSERT_EQ(S_OK, graph.Connect(PinOf(filter.Get(), PINDIR_OUTPUT).Get(), sink->Pin()));
    ExpectOutputType(ConnectionType(sink->Pin()), at1000);

    // ReconnectEx breaks the connection and makes it again with the given type. It needs stopped
    // filters, so it comes before the run.
    ASSERT_EQ(S_OK, graph.graph->ReconnectEx(source->Pin(), &at2000));

    EXPECT_TRUE(ConnectionType(filterIn.Get()) == at2000);
    // The output takes the input's type with its own tag, bits and alignment:
    // the rate follows, and so does the input's average bytes per second.
    const SignalFields out = ReadSignalFields(ConnectionType(sink->Pin()));
    // ExpectOutputType does not fit here: it would want 2000 bytes per second, one byte for each
    // value, but after this reconnection the output carries the 4000 of the 16-bit input.
    EXPECT_EQ(kTagB370, out.tag);
    EXPECT_EQ(8, out.bits);
    EXPECT_EQ(1, out.blockAlign);
    EXPECT_EQ(2000.0, out.rate);
    EXPECT_EQ(4000.0, out.avgBytesPerSec);

    // The marks must still be right after both ends have changed type, which shows that the
    // reconnected graph carries data.
    graph.RunToCompletion();
    const std::vector<ReceivedSample> received = sink->Samples();
    ASSERT_EQ(stream.marks.size(), received.size());
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(stream.marks[i], received[i].data) << "sample " << i;
}

// A type change that a sample carries and the input pin accepts sets the
// width its values are read at, from that sample on.
TEST_F(GraphTest, AcceptedTypeChangeInTheStreamMarksAtTheNewWidth)
{
    // C marks a value that differs from the one before it, or the first value of the stream; U
    // marks a repeated value.
    constexpr BYTE C = 127;
    constexpr BYTE U = 128;
    const CMediaType narrow = MakeSignalType({TestFamily::Audio, kTagB370, 1, 8});
    const CMediaType wide = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16});
    TestScript script = {TestScriptItem::Sample({5, 5, 6}), TestScriptItem::Sample({6, 0, 6, 0, 7, 0, 7, 0}),
                         TestScriptItem::Sample({7, 0, 1, 0})};
    // Only the second sample carries a type. The third has none and must still be read at 16 bits.
    script[1].mediaType = std::make_shared<CMediaType>(wide);
    // Sample 0 is read as 5, 5, 6. Sample 1 is little-endian 6, 6, 7, 7 and starts with U, because
    // the 6 before it was kept across the change of width; read at 8 bits it would give eight
    // marks instead of four. Sample 2 is 7, 1, and its 7 repeats the last value of sample 1.
    const std::vector<std::vector<BYTE>> marks = {{C, U, C}, {U, U, C, U}, {U, C}};

    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    const ComPtr<IBaseFilter> sourceFilter = MakeSource(source, narrow, script);
    const ComPtr<IBaseFilter> sinkFilter = MakeSink(sink);
    graph.AddChain(sourceFilter.Get(), source->Pin(), CreateChangeDetection().Get(), sinkFilter.Get(), sink->Pin());
    graph.RunToCompletion();

    const std::vector<ReceivedSample> received = sink->Samples();
    ASSERT_EQ(marks.size(), received.size());
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(marks[i], received[i].data) << "sample " << i;
}

// The change message and the description set-up follow the upstream
// description: without one the filter changes nothing and tells nobody.
TEST_F(GraphTest, DescriptionChangesReachTheOutputOnlyFromAnUpstreamDescription)
{
    // An id of its own lets the change messages be counted apart from others that reach the
    // window.
    constexpr UINT kChangeMessage = kTestMessage + 2;
    for (const bool upstreamDescription : {false, true})
    {
        SCOPED_TRACE(upstreamDescription ? "upstream description" : "no upstream description");
        const CMediaType input = MakeSignalType({TestFamily::Signal, kTagB380, 1, 8, kTestRate});
        TestSourceOptions options;
        // Without this option the source's pin does not act as a framework pin, so the filter
        // finds no description upstream.
        options.vqxPin = upstreamDescription;
        auto* source = new CTestSourceFilter(input, {}, options);
        const ComPtr<IBaseFilter> sourceFilter = Velotra::Adopt(static_cast<IBaseFilter*>(source));
        FilterGraph graph;
        graph.Add(sourceFilter.Get(), L"source");
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        ASSERT_TRUE(filter);
        graph.Add(filter.Get(), L"change detection");

        NotificationWindow window;
        ComPtr<IVqxNotifyPropertyPage> notify;
        ASSERT_EQ(S_OK, filter.As(&notify));
        ASSERT_EQ(S_OK, notify->SetNotifyWindow(window.Handle()));
        ASSERT_EQ(S_OK, notify->SetChangeMessage(kChangeMessage));

        const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
        ASSERT_EQ(S_OK, graph.Connect(source->Pin(), filterIn.Get()));
        // Messages sent while connecting are thrown away, so that the count below covers only the
        // explicit propagation.
        window.Take();

        // The input pin takes over the upstream description again (none
        // without a framework pin upstream) and tells the filter.
        ComPtr<IVqxPin> inputPin;
        ASSERT_EQ(S_OK, filterIn.As(&inputPin));
        ASSERT_EQ(S_OK, inputPin->PropagateStreamDescription());

        size_t changes = 0;
        for (const auto& message : window.Take())
            changes += message.first == kChangeMessage ? 1 : 0;
        // The output pin has a description of its own in both cases, even though it is never
        // connected here.
        const ComPtr<IVqxStreamDescription> output = DescriptionOf(PinOf(filter.Get(), PINDIR_OUTPUT).Get());
        ASSERT_TRUE(output);
        if (upstreamDescription)
        {
            // Exactly one message is expected: a second would mean that the filter announced the
            // same change twice.
            EXPECT_EQ(1u, changes);
            EXPECT_EQ(kMarkScale, Slot(output.Get(), &IVqxStreamDescription::GetScale1));
            EXPECT_EQ(kMarkScale, Slot(output.Get(), &IVqxStreamDescription::GetScale2));
        }
        else
        {
            EXPECT_EQ(0u, changes);
            // Both scales are still 1.0, so the filter has not written its mark scale.
            EXPECT_EQ(1.0, Slot(output.Get(), &IVqxStreamDescription::GetScale1));
            EXPECT_EQ(1.0, Slot(output.Get(), &IVqxStreamDescription::GetScale2));
        }
        // The window is destroyed before the filter, as it was declared later, so the filter must
        // let go of the handle first.
        ASSERT_EQ(S_OK, notify->SetNotifyWindow(nullptr));
    }
}

// Types the filter refuses connect to nothing; the output cannot connect
// without an input.
TEST_F(GraphTest, RefusedTypesConnectNowhere)
{
    struct Refused
    {
        const char* name;
        SignalTypeFields fields;
        // Damages a well-formed type after it is built; null leaves the type as its fields
        // describe it.
        void (*spoil)(CMediaType&);
    };
    // The entries lie close to accepted types: 8 and 32 bits are refused for PCM but taken with
    // tag 0xB370, and the last two have accepted fields but a missing or shortened format block.
    const Refused refused[] = {
        {"stereo PCM", {TestFamily::Audio, 1, 2, 16, kTestRate}, nullptr},
        {"24-bit 0xB370", {TestFamily::Audio, kTagB370, 1, 24, kTestRate}, nullptr},
        {"8-bit PCM", {TestFamily::Audio, 1, 1, 8, kTestRate}, nullptr},
        {"32-bit PCM", {TestFamily::Audio, 1, 1, 32, kTestRate}, nullptr},
        {"extended signal", {TestFamily::SignalEx, kTagB380, 1, 16, kTestRate}, nullptr},
        {"audio without a format block",
         {TestFamily::Audio, 1, 1, 16, kTestRate},
         [](CMediaType& mt) { mt.ResetFormatBuffer(); }},
        {"signal with a short format block",
         {TestFamily::Signal, kTagB380, 1, 16, kTestRate},
         [](CMediaType& mt) { mt.SetFormatLength(12); }},
    };
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.name);
        // The type is spoiled before the source is made, so the source offers the damaged type
        // itself.
        CMediaType type = MakeSignalType(r.fields);
        if (r.spoil != nullptr)
            r.spoil(type);
        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        FilterGraph graph;
        graph.Add(MakeSource(source, type, {TestScriptItem::Sample({1, 2, 3, 4})}).Get(), L"source");
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        ASSERT_TRUE(filter);
        graph.Add(filter.Get(), L"change detection");
        graph.Add(MakeSink(sink).Get(), L"sink");
        const ComPtr<IPin> filterIn = PinOf(filter.Get(), PINDIR_INPUT);
        const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);

        EXPECT_TRUE(FAILED(graph.Connect(source->Pin(), filterIn.Get())));
        // ConnectDirect is also tried with the type named outright, which leaves the graph manager
        // no room to choose another type or to put a filter in between.
        EXPECT_TRUE(FAILED(graph.graph->ConnectDirect(source->Pin(), filterIn.Get(), &type)));
        EXPECT_TRUE(FAILED(graph.Connect(filterOut.Get(), sink->Pin())));
        // All four pins are checked, because a refused connection must not leave one side
        // believing that it is connected.
        EXPECT_FALSE(IsConnected(source->Pin()));
        EXPECT_FALSE(IsConnected(filterIn.Get()));
        EXPECT_FALSE(IsConnected(filterOut.Get()));
        EXPECT_FALSE(IsConnected(sink->Pin()));
    }
}

// The output proposes the input's type rewritten to 8-bit marks, one type
// only, and nothing while the input is unconnected.
TEST_F(GraphTest, OutputProposesOneMarkTypeOnceTheInputIsConnected)
{
    // Collects a pin's proposals by value, so they can be examined after the enumerator is gone.
    // Next may be given a null count because it is asked for one type at a time, and a result
    // other than S_OK ends the list.
    const auto proposals = [](IPin* pin) {
        std::vector<CMediaType> types;
        ComPtr<IEnumMediaTypes> list;
        EXPECT_EQ(S_OK, pin->EnumMediaTypes(&list));
        UniqueMediaType mt;
        while (list && list->Next(1, mt.Put(), nullptr) == S_OK)
            types.emplace_back(*mt.Get());
        return types;
    };
    const CMediaType input = MakeSignalType({TestFamily::Audio, 1, 1, 16, 1000});
    CTestSourceFilter* source = nullptr;
    FilterGraph graph;
    // No further types are needed for the source: the output is never connected here, so the input
    // is not reconnected.
    graph.Add(MakeSource(source, input, {}).Get(), L"source");
    const ComPtr<IBaseFilter> filter = CreateChangeDetection();
    ASSERT_TRUE(filter);
    graph.Add(filter.Get(), L"change detection");
    const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);

    EXPECT_TRUE(proposals(filterOut.Get()).empty());
    ASSERT_EQ(S_OK, graph.Connect(source->Pin(), PinOf(filter.Get(), PINDIR_INPUT).Get()));
    const std::vector<CMediaType> proposed = proposals(filterOut.Get());
    // The count has to hold before the first element is read.
    ASSERT_EQ(1u, proposed.size());
    ExpectOutputType(proposed[0], input);
    const SignalFields fields = ReadSignalFields(proposed[0]);
    // Written as plain numbers beside the derived checks: 16-bit mono at 1000 is 2000 bytes per
    // second going in and 1000 coming out, with the block alignment down from 2 to 1.
    EXPECT_EQ(1000.0, fields.avgBytesPerSec);
    EXPECT_EQ(1, fields.blockAlign);
}

} // namespace
