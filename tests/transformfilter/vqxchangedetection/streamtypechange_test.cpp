// Type changes carried on samples, in the platform's graph manager: a
// narrower width whose marks outgrow the output buffers, other rates and
// families handed downstream as output type changes, a downstream that
// refuses them, and streaming failures reported to the application.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "changedetectiongraph.h"
#include "filtergraph.h"
#include "referencemarks.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "testtransformfilter.h"
#include "adopt.h"
#include "vqxchangedetection.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr REFERENCE_TIME kSampleDuration = 100000;

// count values of width bytes that repeat often, so that both marks occur.
std::vector<BYTE> Values(size_t count, unsigned width, std::mt19937& random)
{
    std::vector<std::int64_t> values;
    std::int64_t value = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (random() % 3 == 0)
            value = static_cast<std::int64_t>(random() % 5) - 2;
        values.push_back(value);
    }
    return PackValues(values, width);
}

TestScriptItem Timed(std::vector<BYTE> bytes, int index)
{
    TestScriptItem item = TestScriptItem::Sample(std::move(bytes));
    item.timeValid = true;
    item.start = index * kSampleDuration;
    item.stop = item.start + kSampleDuration;
    return item;
}

bool Has(const ReceivedSample& sample, DWORD flag)
{
    return (sample.sampleFlags & flag) != 0;
}

bool HasEvent(const std::vector<FilterGraph::Event>& events, long code, LONG_PTR param1)
{
    return std::any_of(events.begin(), events.end(),
                       [&](const FilterGraph::Event& e) { return e.code == code && e.param1 == param1; });
}

// The filter built into this test, so that its marking state can be read.
ComPtr<IBaseFilter> MakeLocalFilter(CVqxChangeDetection*& filter)
{
    filter = new CVqxChangeDetection(nullptr);
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(filter));
}

// Connected at 16 bits with 8192-byte input buffers, the output buffers hold
// 4096 marks; after a change to 8-bit values a full sample has 8192. The
// output's buffers grow to hold them; with a sink that keeps its last
// sample they cannot, and every value is still marked: the marks of one
// sample come in as many output samples as they need, with its times shared
// out by value and its discontinuity and sync point on the first piece only.
TEST_F(GraphTest, NarrowerValuesInTheStreamGrowTheOutputBuffersOrSplitTheirMarks)
{
    constexpr LONG kInputBuffer = 8192;
    constexpr size_t kOutputBuffer = 4096;
    const CMediaType wide = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate});
    const CMediaType narrow = MakeSignalType({TestFamily::Audio, kTagB370, 1, 8, kTestRate});

    struct Input
    {
        unsigned width;
        size_t bytes;
        bool discontinuity;
        bool syncPoint;
        bool preroll;
    };
    const Input inputs[] = {
        {2, 8192, true, true, false},   {2, 8192, false, false, false},
        {1, 8192, false, true, false}, // carries the 8-bit type
        {1, 8192, false, false, false}, {1, 5000, true, false, true},
        {1, 8191, false, true, false},  {1, 4096, false, false, false},
        {1, 1, false, false, false},    {1, 8192, true, true, false},
    };
    for (const bool held : {true, false})
    {
        SCOPED_TRACE(held ? "the sink keeps a buffer" : "the buffers grow");
        // Buffers that grow hold each sample's marks whole.
        const size_t chunk = held ? kOutputBuffer : 8192;
        std::mt19937 random(11);
        TestScript script;
        ReferenceMarker reference;
        struct Expected
        {
            std::vector<BYTE> marks;
            REFERENCE_TIME start, stop;
            bool discontinuity, syncPoint, preroll;
        };
        std::vector<Expected> expected;
        for (const Input& in : inputs)
        {
            const int index = static_cast<int>(script.size());
            TestScriptItem item = Timed(Values(in.bytes / in.width, in.width, random), index);
            item.discontinuity = in.discontinuity;
            item.syncPoint = in.syncPoint;
            item.preroll = in.preroll;
            if (index == 2)
                item.mediaType = std::make_shared<CMediaType>(narrow);
            const std::vector<BYTE> marks = reference.Mark(item.data, in.width, in.discontinuity);
            for (size_t offset = 0; offset < marks.size() || offset == 0; offset += chunk)
            {
                const size_t end = std::min(marks.size(), offset + chunk);
                expected.push_back(
                    {{marks.begin() + offset, marks.begin() + end},
                     item.start + kSampleDuration * REFERENCE_TIME(offset) / REFERENCE_TIME(marks.size()),
                     item.start + kSampleDuration * REFERENCE_TIME(end) / REFERENCE_TIME(marks.size()),
                     in.discontinuity && offset == 0,
                     in.syncPoint && offset == 0,
                     in.preroll});
            }
            script.push_back(std::move(item));
        }

        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        FilterGraph graph;
        const ComPtr<IBaseFilter> sourceFilter = MakeSource(source, wide, script, {ReconnectionType(wide)});
        source->Options().bufferSize = kInputBuffer;
        TestSinkOptions sinkOptions;
        sinkOptions.holdLastSample = held;
        sinkOptions.hasRequirements = true;
        sinkOptions.requirements = {2, 0, 1, 0};
        sink = new CTestSinkFilter(sinkOptions);
        const ComPtr<IBaseFilter> sinkFilter = Velotra::Adopt(static_cast<IBaseFilter*>(sink));
        graph.AddChain(sourceFilter.Get(), source->Pin(), CreateChangeDetection().Get(), sinkFilter.Get(), sink->Pin());

        const auto events = graph.RunUntilEnded();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(EC_COMPLETE, events.back().code);
        EXPECT_EQ(std::vector<HRESULT>(script.size(), S_OK), source->Pin()->DeliverResults());

        const std::vector<ReceivedSample> received = sink->Samples();
        ASSERT_EQ(expected.size(), received.size());
        for (size_t i = 0; i < received.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "output sample " << i);
            EXPECT_EQ(expected[i].marks, received[i].data);
            EXPECT_EQ(expected[i].start, received[i].start);
            EXPECT_EQ(expected[i].stop, received[i].stop);
            EXPECT_TRUE(Has(received[i], AM_SAMPLE_TIMEVALID) && Has(received[i], AM_SAMPLE_STOPVALID));
            EXPECT_EQ(expected[i].discontinuity, Has(received[i], AM_SAMPLE_DATADISCONTINUITY));
            EXPECT_EQ(expected[i].syncPoint, Has(received[i], AM_SAMPLE_SPLICEPOINT));
            EXPECT_EQ(expected[i].preroll, Has(received[i], AM_SAMPLE_PREROLL));
            EXPECT_EQ(kMarkScale, received[i].scale1);
            // The width changes, the output type does not: same rate, still 8-bit marks.
            EXPECT_FALSE(received[i].mediaType);
        }
    }
}

// Another rate or family carried on a sample: downstream is asked, the
// first output sample of the new type carries the output type that follows
// from it, and the output's connection type follows too.
TEST_F(GraphTest, OtherRatesAndFamiliesInTheStreamReachDownstreamAsOutputTypeChanges)
{
    struct Case
    {
        const char* name;
        SignalTypeFields from;
        SignalTypeFields to;
    };
    const Case cases[] = {
        {"another rate", {TestFamily::Audio, kTagB370, 1, 8, 2000}, {TestFamily::Audio, kTagB370, 1, 8, 4000}},
        {"another family", {TestFamily::Audio, kTagB370, 1, 8, 2000}, {TestFamily::Signal, kTagB380, 1, 16, 2000}},
        {"signal-2 at another rate and width",
         {TestFamily::Signal2, kTagB370, 1, 16, 2000},
         {TestFamily::Signal2, kTagB370, 1, 32, 1000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CMediaType from = MakeSignalType(c.from);
        const CMediaType to = MakeSignalType(c.to);
        std::mt19937 random(5);
        TestScript script;
        ReferenceMarker reference;
        std::vector<std::vector<BYTE>> marks;
        for (int i = 0; i < 6; ++i)
        {
            const unsigned width = (i < 3 ? c.from.bits : c.to.bits) / 8;
            script.push_back(Timed(Values(300, width, random), i));
            if (i == 3)
                script.back().mediaType = std::make_shared<CMediaType>(to);
            marks.push_back(reference.Mark(script.back().data, width, false));
        }

        CTestSourceFilter* source = nullptr;
        CTestSinkFilter* sink = nullptr;
        FilterGraph graph;
        const ComPtr<IBaseFilter> sourceFilter = MakeSource(source, from, script, {ReconnectionType(from)});
        const ComPtr<IBaseFilter> filter = CreateChangeDetection();
        const ComPtr<IBaseFilter> sinkFilter = MakeSink(sink);
        graph.AddChain(sourceFilter.Get(), source->Pin(), filter.Get(), sinkFilter.Get(), sink->Pin());
        const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);
        graph.RunToCompletion();

        const std::vector<ReceivedSample> received = sink->Samples();
        ASSERT_EQ(marks.size(), received.size());
        for (size_t i = 0; i < received.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "sample " << i);
            EXPECT_EQ(marks[i], received[i].data);
            EXPECT_EQ(i == 3, Has(received[i], AM_SAMPLE_TYPECHANGED));
            EXPECT_EQ(i == 3, received[i].mediaType != nullptr);
        }
        if (received.size() > 3 && received[3].mediaType)
            ExpectOutputType(*received[3].mediaType, to);
        ExpectOutputType(ConnectionType(filterOut.Get()), to);
    }
}

// A downstream that cannot take the output type that would follow refuses
// the input's change: the sample carrying it is refused as a type the input
// cannot take, the application is told, and the width and the output type
// stay as they were.
TEST_F(GraphTest, ADownstreamThatRefusesTheNewOutputTypeRefusesTheInputChange)
{
    // An 8-bit 0xB370 input's output type is the input type itself.
    const CMediaType from = MakeSignalType({TestFamily::Audio, kTagB370, 1, 8, 2000});
    const CMediaType to = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, 4000});
    TestScript script = {TestScriptItem::Sample({1, 1, 2}), TestScriptItem::Sample({2, 0, 3, 0}),
                         TestScriptItem::Sample({3, 0, 3, 0})};
    script[1].mediaType = std::make_shared<CMediaType>(to);

    CTestSourceFilter* source = nullptr;
    CVqxChangeDetection* local = nullptr;
    TestSinkOptions sinkOptions;
    sinkOptions.accept = {from};
    auto* sink = new CTestSinkFilter(sinkOptions);
    const ComPtr<IBaseFilter> sinkFilter = Velotra::Adopt(static_cast<IBaseFilter*>(sink));
    FilterGraph graph;
    const ComPtr<IBaseFilter> sourceFilter = MakeSource(source, from, script);
    const ComPtr<IBaseFilter> filter = MakeLocalFilter(local);
    graph.AddChain(sourceFilter.Get(), source->Pin(), filter.Get(), sinkFilter.Get(), sink->Pin());
    const ComPtr<IPin> filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);

    const auto events = graph.RunUntilEnded();
    EXPECT_TRUE(HasEvent(events, EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, VFW_E_INVALIDMEDIATYPE}), source->Pin()->DeliverResults());
    ASSERT_EQ(1u, sink->SampleCount());
    EXPECT_EQ(1, local->BytesPerSample());
    EXPECT_TRUE(ConnectionType(filterOut.Get()) == from);
}

// A failure in the receive path reaches the application as an abort with
// its HRESULT, never as silence.
TEST_F(GraphTest, AFailedTransformAbortsTheStreamWithAnErrorEvent)
{
    const CMediaType type = MakeSignalType({TestFamily::Audio, kTagB370, 1, 8, 2000});
    TestScript script = {TestScriptItem::Sample({1, 2}), TestScriptItem::Sample({3, 4}),
                         TestScriptItem::Sample({5, 6})};
    TestTransformOptions options;
    options.failingTransform = 1;
    const ComPtr<CTestTransformFilter> transform = Velotra::Adopt(new CTestTransformFilter(options));

    CTestSourceFilter* source = nullptr;
    CTestSinkFilter* sink = nullptr;
    FilterGraph graph;
    const ComPtr<IBaseFilter> sourceFilter = MakeSource(source, type, script);
    const ComPtr<IBaseFilter> sinkFilter = MakeSink(sink);
    graph.AddChain(sourceFilter.Get(), source->Pin(), transform.Get(), sinkFilter.Get(), sink->Pin());

    const auto events = graph.RunUntilEnded();
    EXPECT_TRUE(HasEvent(events, EC_ERRORABORT, E_UNEXPECTED));
    EXPECT_EQ((std::vector<HRESULT>{S_OK, E_UNEXPECTED}), source->Pin()->DeliverResults());
    EXPECT_EQ(1u, sink->SampleCount());
}

// Every filter of the framework refuses a type a sample carries the same
// way, whether its input cannot take the type or downstream cannot take the
// output type that would follow: the application hears EC_ERRORABORT with
// VFW_E_TYPE_NOT_ACCEPTED, once and before EC_COMPLETE; the sender gets
// VFW_E_INVALIDMEDIATYPE for that sample and a refusal for every later one;
// nothing of it or after it goes downstream.
TEST_F(GraphTest, EveryFrameworkFilterRefusesATypeOnASampleTheSameWay)
{
    const CMediaType pcm16 = MakeSignalType({TestFamily::Audio, WAVE_FORMAT_PCM, 1, 16, kTestRate});
    const CMediaType pcm24 = MakeSignalType({TestFamily::Audio, WAVE_FORMAT_PCM, 1, 24, kTestRate});
    const CMediaType doubles = MakeSignalType({TestFamily::Audio, 3, 1, 64, kTestRate});
    const CMediaType otherRate = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate / 2});
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    enum class Filter
    {
        ChangeDetection,
        Adapter,
        FrameworkTransform,
    };
    const struct
    {
        const char* name;
        Filter filter;
        CMediaType change;
        bool downstreamTakesOnlyTheFirstType;
    } cases[] = {
        {"change detection, a type its input refuses", Filter::ChangeDetection, doubles, false},
        {"change detection, an output type downstream refuses", Filter::ChangeDetection, otherRate, true},
        {"adapter, a type its input refuses", Filter::Adapter, doubles, false},
        {"adapter, an output type downstream refuses", Filter::Adapter, pcm24, true},
        {"framework transform, a type its input refuses", Filter::FrameworkTransform, video, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestScript script = {TestScriptItem::Sample({1, 0, 2, 0}), TestScriptItem::Sample({3, 0, 3, 0}),
                             TestScriptItem::Sample({4, 0, 5, 0})};
        script[1].mediaType = std::make_shared<CMediaType>(c.change);
        CTestSourceFilter* source = nullptr;
        const ComPtr<IBaseFilter> sourceFilter = MakeSource(source, pcm16, script, {ReconnectionType(pcm16)});
        source->Options().stopOnFailure = false;
        const auto makeFilter = [&]() -> ComPtr<IBaseFilter> {
            ComPtr<IBaseFilter> made;
            if (c.filter == Filter::ChangeDetection)
                made = CreateChangeDetection();
            else if (c.filter == Filter::Adapter)
                CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&made));
            else
                made = Velotra::Adopt(static_cast<IBaseFilter*>(new CTestTransformFilter()));
            return made;
        };
        TestSinkOptions sinkOptions;
        if (c.downstreamTakesOnlyTheFirstType)
        {
            // The output type of the connection, learnt from a graph of its own.
            CTestSourceFilter* probeSource = nullptr;
            CTestSinkFilter* probeSink = nullptr;
            const ComPtr<IBaseFilter> probeSourceFilter = MakeSource(probeSource, pcm16, {}, {ReconnectionType(pcm16)});
            const ComPtr<IBaseFilter> probeSinkFilter = MakeSink(probeSink);
            const ComPtr<IBaseFilter> probe = makeFilter();
            ASSERT_TRUE(probe);
            FilterGraph probeGraph;
            probeGraph.AddChain(probeSourceFilter.Get(), probeSource->Pin(), probe.Get(), probeSinkFilter.Get(),
                                probeSink->Pin());
            sinkOptions.accept = {ConnectionType(probeSink->Pin())};
        }
        const ComPtr<IBaseFilter> filter = makeFilter();
        ASSERT_TRUE(filter);
        auto* sink = new CTestSinkFilter(sinkOptions);
        const ComPtr<IBaseFilter> sinkFilter = Velotra::Adopt(static_cast<IBaseFilter*>(sink));
        FilterGraph graph;
        graph.AddChain(sourceFilter.Get(), source->Pin(), filter.Get(), sinkFilter.Get(), sink->Pin());

        ASSERT_EQ(S_OK, graph.control->Run());
        std::vector<FilterGraph::Event> events;
        for (const GraphEvent& event : WaitForGraphEvents(graph.events.Get(), {EC_COMPLETE}))
        {
            if (event.code == EC_ERRORABORT || event.code == EC_COMPLETE)
                events.push_back(event);
        }
        WaitForSingleObject(source->Pin()->DoneEvent(), kTestWaitMs);
        graph.control->Stop();

        ASSERT_EQ(2u, events.size()) << "one abort, then the completion";
        EXPECT_EQ(EC_ERRORABORT, events[0].code);
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(events[0].param1));
        EXPECT_EQ(EC_COMPLETE, events[1].code);
        const std::vector<HRESULT> results = source->Pin()->DeliverResults();
        ASSERT_EQ(3u, results.size());
        EXPECT_EQ(S_OK, results[0]);
        EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, results[1]);
        EXPECT_TRUE(FAILED(results[2])) << "a sample after the refused type was taken";
        EXPECT_EQ(1u, sink->SampleCount());
    }
}

} // namespace
