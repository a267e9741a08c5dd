// Framework filters in the platform's filter graph manager: a chain of three
// framework filters and one with a stock filter between them connect, carry
// the pin settings, run, stop and disconnect; reconnection inside the graph,
// stopping while samples stream, flushing and the output queue.
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>
#include <gtest/gtest.h>

#include "filtergraph.h"
#include "frameworktest.h"
#include "graphevents.h"
#include "moduleexport.h"
#include "stockfilters.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "testtransformfilter.h"
#include "adopt.h"
#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"
#include "watchedfilter.h"

using Microsoft::WRL::ComPtr;

namespace
{
using FrameworkGraphTest = ComponentTest;

// Byte j of sample i is i * 31 + j cut to eight bits, so samples differ in their first byte for up
// to 256 samples, and a lost, repeated or swapped one shows in the data. Sample 2 starts 62, 63,
// 64. Each sample starts where the one before it stops, 1000 units later.
TestScript NumberedSamples(int count, size_t size)
{
    TestScript script;
    for (int i = 0; i < count; ++i)
    {
        std::vector<BYTE> data(size);
        // The sum wraps at 256: in sample 8, byte 7 is 255 and byte 8 is 0.
        for (size_t j = 0; j < size; ++j)
            data[j] = static_cast<BYTE>(i * 31 + j);
        TestScriptItem item = TestScriptItem::Sample(std::move(data));
        item.timeValid = true;
        item.start = i * 1000;
        item.stop = item.start + 1000;
        // Just the first sample carries the discontinuity, so ExpectTransformed can tell a flag
        // that spread to later samples from one that was lost.
        item.discontinuity = i == 0;
        script.push_back(std::move(item));
    }
    return script;
}

// Every sample arrived once, in order, inverted by the transform.
void ExpectTransformed(const TestScript& script, const std::vector<ReceivedSample>& received)
{
    // Equal sizes keep received[i] in range below. A fatal failure here leaves this helper alone;
    // the calling test goes on.
    ASSERT_EQ(script.size(), received.size());
    for (size_t i = 0; i < script.size(); ++i)
    {
        // ~ works on the byte promoted to int, so the cast drops the upper bits: 0x1F becomes
        // 0xE0.
        std::vector<BYTE> expected;
        for (BYTE b : script[i].data)
            expected.push_back(static_cast<BYTE>(~b));
        EXPECT_EQ(expected, received[i].data) << "sample " << i;
        EXPECT_EQ(script[i].start, received[i].start) << "sample " << i;
        // The flag word may hold other bits, so the one bit is masked out and compared as a bool.
        EXPECT_EQ(script[i].discontinuity, (received[i].sampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
    }
}

// The transform's pins, created on first demand.
CVeloTransformInputPin* In(CTestTransformFilter* transform)
{
    // The cast is unchecked and rests on the filter numbering its input 0 and its output 1. No
    // caller releases the pointer, so it must not outlive the caller's hold on the filter.
    return static_cast<CVeloTransformInputPin*>(transform->GetPin(0));
}

CVeloTransformOutputPin* Out(CTestTransformFilter* transform)
{
    return static_cast<CVeloTransformOutputPin*>(transform->GetPin(1));
}

// The start value is none of the demands the tests set, so a GetDemand that leaves its argument
// alone shows as a mismatch even though the HRESULT is dropped.
ULONG DemandOf(IVqxPin* pin)
{
    ULONG demand = 12345;
    pin->GetDemand(&demand);
    return demand;
}

// A failed read gives 0, which differs from the 0.5 the chain test expects.
double Slot1Of(IVqxStreamDescription* description)
{
    double value = 0;
    description->GetScale1(&value);
    return value;
}

// Returns 0 when the read fails, unlike the 42 expected at the sink.
LONG MarkOf(IVqxStreamDescription* description)
{
    LONG value = 0;
    description->GetInteger1(&value);
    return value;
}

// VqxComponents.dll has nothing alive once every graph object is gone.
void ExpectComponentsIdle()
{
    // GetModuleHandleW neither loads the DLL nor adds a reference, so the check needs the DLL to
    // be in the process already and does not keep it there.
    HMODULE components = GetModuleHandleW(L"VqxComponents.dll");
    ASSERT_NE(nullptr, components);
    auto canUnload = CanUnloadNowOf(components);
    ASSERT_NE(nullptr, canUnload);
    // S_OK is COM's answer for a DLL with nothing left in use. Any pointer to one of its objects
    // still held by the caller makes this fail, so call it after such pointers have gone out of
    // scope.
    EXPECT_EQ(S_OK, canUnload());
}
} // namespace

// Streams three samples through a graph and lets everything go but one pin of the middle filter.
// Source and sink must be gone at once, the transform after the pin's release; the three flags
// tell which filters are still there.
TEST_F(FrameworkGraphTest, APinHeldAfterTheGraphGoesKeepsOnlyItsOwnFilterAlive)
{
    bool sourceGone = false;
    bool transformGone = false;
    bool sinkGone = false;
    // Declared outside the block so that it outlives the graph and the test's own filter
    // references.
    ComPtr<IPin> held;
    {
        auto source =
            Velotra::Adopt(new CWatched<CTestSourceFilter>(&sourceGone, AudioType(8), NumberedSamples(3, 64)));
        auto transform = Velotra::Adopt(new CWatched<CTestTransformFilter>(&transformGone));
        auto sink = Velotra::Adopt(new CWatched<CTestSinkFilter>(&sinkGone));
        ComPtr<IFilterGraph2> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
        ComPtr<IMediaFilter> mediaFilter;
        ASSERT_EQ(S_OK, graph.As(&mediaFilter));
        // Without a reference clock the filters get no time to wait for, so the run does not
        // depend on the samples' time stamps.
        ASSERT_EQ(S_OK, mediaFilter->SetSyncSource(nullptr));
        ASSERT_EQ(S_OK, graph->AddFilter(source.Get(), L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(transform.Get(), L"transform"));
        ASSERT_EQ(S_OK, graph->AddFilter(sink.Get(), L"sink"));
        // ConnectDirect joins exactly these two pins and puts no other filter between them; the
        // null type leaves the choice of media type to the pins.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(transform.Get()), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(Out(transform.Get()), sink->Pin(), nullptr));
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(S_OK, graph.As(&control));
        ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())));
        ASSERT_EQ(S_OK, control->Run());
        LONG code = 0;
        ASSERT_EQ(S_OK, events->WaitForCompletion(kTestWaitMs, &code));
        EXPECT_EQ(3u, sink->SampleCount());
        // The pin is taken while its filter is connected and the graph has not been told to stop.
        // At the end of the block the locals go in reverse order: the graph's interfaces first,
        // then the test's references on the filters.
        held = In(transform.Get());
    }
    // The graph's own release stops, disconnects and releases every filter.
    EXPECT_TRUE(sourceGone) << "connected pins kept their filters alive";
    EXPECT_TRUE(sinkGone) << "connected pins kept their filters alive";
    // Fatal, because the calls below go through the held pin into its filter.
    ASSERT_FALSE(transformGone) << "the filter went while a caller holds its pin";

    ComPtr<IPin> connected;
    // The peer is gone, so a connection still recorded here would point at a destroyed pin.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, held->ConnectedTo(&connected));
    PIN_INFO info{};
    ASSERT_EQ(S_OK, held->QueryPinInfo(&info));
    {
        // QueryPinInfo hands out the filter with a reference of its own, which the adopted pointer
        // gives back at the end of this block. Without the block that reference would outlast
        // held.Reset() and transformGone would still be false.
        const ComPtr<IBaseFilter> filter = Velotra::Adopt(info.pFilter);
        ASSERT_NE(nullptr, filter.Get());
        FILTER_INFO filterInfo{};
        ASSERT_EQ(S_OK, filter->QueryFilterInfo(&filterInfo));
        // A graph pointer returned here would carry a reference to release; null leaves nothing to
        // give back.
        EXPECT_EQ(nullptr, filterInfo.pGraph) << "out of the graph";
        // Starts as the wrong state, so a GetState that does not write its result is noticed.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(S_OK, filter->GetState(0, &state));
        EXPECT_EQ(State_Stopped, state);
    }
    held.Reset();
    EXPECT_TRUE(transformGone);
    ExpectComponentsIdle();
}

// Runs the same checks on both chains. Description and stream-enabled flag have to travel
// downstream and the demand upstream, first by connecting and then by changes made while
// connected; after that the samples are streamed and compared.
TEST_F(FrameworkGraphTest, ChainsOfFrameworkFiltersCarryTheSettingsAndStream)
{
    // Direct: source -> transform -> sink. Mixed: a stock Sample Grabber between transform and sink.
    for (const bool mixed : {false, true})
    {
        SCOPED_TRACE(mixed ? "with a Sample Grabber" : "framework filters only");
        const TestScript script = NumberedSamples(20, 64);
        auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(8), script));
        auto transform = Velotra::Adopt(new CTestTransformFilter);
        auto sink = Velotra::Adopt(new CTestSinkFilter);
        // Held outside the graph's block, so it must be let go before the idle check after the
        // loop.
        ComPtr<IBaseFilter> grabber;
        {
            FilterGraph graph;
            graph.Add(source.Get(), L"source");
            graph.Add(transform.Get(), L"transform");
            graph.Add(sink.Get(), L"sink");

            // Settings made before the connections.
            source->Pin()->SetScale1(0.5);
            // None of the three pins has a peer yet, so these values can reach the other filters
            // just through the connections made below.
            source->Pin()->SetStreamEnabled(FALSE);
            sink->Pin()->SetDemand(7);

            // The upstream half is connected first. When the transform's output connects later,
            // the demand from the sink still has to cross the transform to reach the source.
            ASSERT_EQ(S_OK, graph.Connect(source->Pin(), In(transform.Get())));
            if (mixed)
            {
                ASSERT_EQ(S_OK,
                          CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabber)));
                graph.Add(grabber.Get(), L"grabber");
                ComPtr<IEnumPins> pins;
                // The code takes the grabber's input as the first pin enumerated and its output as
                // the second. Asking for one pin at a time allows the null count argument.
                grabber->EnumPins(&pins);
                ComPtr<IPin> in;
                ComPtr<IPin> out;
                pins->Next(1, &in, nullptr);
                pins->Next(1, &out, nullptr);
                ASSERT_EQ(S_OK, graph.Connect(Out(transform.Get()), in.Get()));
                ASSERT_EQ(S_OK, graph.Connect(out.Get(), sink->Pin()));
            }
            else
            {
                ASSERT_EQ(S_OK, graph.Connect(Out(transform.Get()), sink->Pin()));
                // The output pulled the demand downstream when it connected.
                EXPECT_EQ(7u, DemandOf(Out(transform.Get())));
                // From the output the demand has gone on across the filter to its input, and from
                // there to the source's pin.
                EXPECT_EQ(7u, DemandOf(In(transform.Get())));
                EXPECT_EQ(7u, DemandOf(source->Pin()));
            }

            // Description: the transform's own object, with the source's content and its mark.
            ComPtr<IVqxStreamDescription> atSink;
            ASSERT_EQ(S_OK, sink->Pin()->GetStreamDescription(&atSink));
            // Pointers are compared, so the sink must hold the very object of the transform's
            // output and not a copy, also with the grabber in between.
            EXPECT_EQ(Out(transform.Get())->Description(), atSink.Get());
            EXPECT_EQ(0.5, Slot1Of(atSink.Get()));
            EXPECT_EQ(42, MarkOf(atSink.Get()));
            ComPtr<IVqxStreamDescription> atTransform;
            ASSERT_EQ(S_OK, In(transform.Get())->GetStreamDescription(&atTransform));
            // One filter earlier it is still the source's own object; the description is exchanged
            // for another at the transform, not at the connection.
            EXPECT_EQ(source->Pin()->Description(), atTransform.Get());
            // Stream-enabled flag: downstream, through the stock filter.
            EXPECT_FALSE(In(transform.Get())->IsStreamEnabled());
            EXPECT_FALSE(Out(transform.Get())->IsStreamEnabled());
            EXPECT_FALSE(sink->Pin()->IsStreamEnabled());
            // Besides testing the push, this is needed for the run below: with the stream disabled
            // an output pin delivers nothing.
            EXPECT_EQ(S_OK, source->Pin()->SetStreamEnabled(TRUE));
            EXPECT_TRUE(sink->Pin()->IsStreamEnabled());
            // Demand: upstream, through the stock filter.
            sink->Pin()->SetDemand(3);
            // 3 replaces the earlier 7, so a pushed demand can also lower the value and is not
            // merged with the old one.
            EXPECT_EQ(3u, DemandOf(In(transform.Get())));
            EXPECT_EQ(3u, DemandOf(source->Pin()));

            EXPECT_EQ(S_OK, graph.RunToCompletion()) << "every filter paused at once";
            ExpectTransformed(script, sink->Samples());
            EXPECT_EQ(1, sink->EndOfStreamCount());
        }
        // The test still holds source and sink here, so their pins can be asked after the graph
        // has gone.
        EXPECT_FALSE(source->Pin()->IsConnected());
        EXPECT_FALSE(sink->Pin()->IsConnected());
        // In the first round the pointer is empty and this does nothing.
        grabber.Reset();
    }
    // Placed after the loop, where the filters and descriptions of both rounds have been released.
    ExpectComponentsIdle();
}

// Stops an endless stream in mid-flow, three times on the same graph, so that a stop which leaves
// a thread, a sample or a state behind also spoils the next round.
TEST_F(FrameworkGraphTest, StopWhileSamplesStreamDeliversNothingAfterwards)
{
    TestSourceOptions options;
    // The script holds four samples, so without the loop the wait for 50 could not succeed.
    options.loop = true;
    auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(8), NumberedSamples(4, 256), options));
    auto transform = Velotra::Adopt(new CTestTransformFilter);
    auto sink = Velotra::Adopt(new CTestSinkFilter);
    FilterGraph graph;
    ASSERT_NO_FATAL_FAILURE(graph.AddChain(source.Get(), source->Pin(), transform.Get(), sink.Get(), sink->Pin()));

    for (int round = 0; round < 3; ++round)
    {
        // Without this the samples of the round before would satisfy the wait at once.
        sink->ClearRecords();
        ASSERT_EQ(S_OK, graph.control->Run());
        ASSERT_TRUE(sink->WaitForSamples(50, kTestWaitMs));
        ASSERT_EQ(S_OK, graph.control->Stop());
        const size_t atStop = sink->SampleCount();
        // A timeout of 0 just polls: the thread must have ended by the time Stop returns, not soon
        // after.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(source->Pin()->DoneEvent(), 0)) << "the push thread has ended";
        // Gives a late sample time to arrive; the count taken right after Stop must still hold.
        Sleep(100);
        EXPECT_EQ(atStop, sink->SampleCount());
        // The sink notes its state with each sample, so one that slipped in during the stop is
        // found even if it came before the count was taken.
        for (const auto& sample : sink->Samples())
            EXPECT_NE(State_Stopped, sample.state);
        // ClearRecords empties the sink alone; the transform's counter runs on over the rounds: 1,
        // 2, 3.
        EXPECT_EQ(round + 1, transform->StopStreamingCount());
    }
}

// A source pushes from Pause, so on a loaded machine a short stream can end
// before the graph calls Run. The sink reports such an end of stream when it
// runs, and an application reading the graph's events gets EC_COMPLETE (the
// graph's Run withdraws a completion queued before it, and a test waiting
// for it stalls).
TEST_F(FrameworkGraphTest, AStreamThatEndsBeforeRunCompletesOnceTheGraphRuns)
{
    const TestScript script = NumberedSamples(3, 16);
    auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(8), script));
    auto transform = Velotra::Adopt(new CTestTransformFilter);
    auto sink = Velotra::Adopt(new CTestSinkFilter);
    FilterGraph graph;
    ASSERT_NO_FATAL_FAILURE(graph.AddChain(source.Get(), source->Pin(), transform.Get(), sink.Get(), sink->Pin()));
    // Pause may answer S_FALSE while the change of state is still under way, so any success code
    // will do.
    ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
    // Waiting for the end of stream at the sink fixes the order the test is about; otherwise Run
    // could overtake the stream.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink->EndOfStreamEvent(), kTestWaitMs));
    ASSERT_EQ(S_OK, graph.control->Run());
    const std::vector<GraphEvent> events = WaitForGraphEvents(graph.events.Get(), {EC_COMPLETE});
    EXPECT_TRUE(HasGraphEvent(events, EC_COMPLETE)) << "the graph heard of no completion";
    ASSERT_EQ(S_OK, graph.control->Stop());
    ExpectTransformed(script, sink->Samples());
}

TEST_F(FrameworkGraphTest, FlushesAndSegmentsReachTheSinkInOrder)
{
    TestScript script = NumberedSamples(3, 16);
    // The two insertions make the script: sample 0, flush, segment, sample 1, sample 2.
    script.insert(script.begin() + 1, TestScriptItem::FlushItem());
    script.insert(script.begin() + 2, TestScriptItem::Segment(0, 5000, 1.5));
    auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(8), script));
    auto transform = Velotra::Adopt(new CTestTransformFilter);
    auto sink = Velotra::Adopt(new CTestSinkFilter);
    FilterGraph graph;
    ASSERT_NO_FATAL_FAILURE(graph.AddChain(source.Get(), source->Pin(), transform.Get(), sink.Get(), sink->Pin()));
    EXPECT_EQ(S_OK, graph.RunToCompletion()) << "every filter paused at once";
    EXPECT_EQ(1, sink->BeginFlushCount());
    EXPECT_EQ(1, sink->EndFlushCount());
    ASSERT_EQ(1u, sink->Segments().size());
    // 1.5 is exact in binary and is passed on without arithmetic, so exact comparison works.
    EXPECT_EQ(1.5, sink->Segments()[0].rate);
    // Sample 0 was recorded before the flush and stays in the sink's list, so all three count.
    EXPECT_EQ(3u, sink->SampleCount());
    EXPECT_FALSE(In(transform.Get())->IsFlushing());
}

TEST_F(FrameworkGraphTest, ReconnectionRequestsReenterTheGraphSafely)
{
    // 1. The transform asks its input to reconnect while its output completes
    //    its connection; the graph reconnects before the request returns.
    {
        TestTransformOptions options;
        options.reconnectInputOnOutputConnect = true;
        const TestScript script = NumberedSamples(5, 32);
        auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(8), script));
        auto transform = Velotra::Adopt(new CTestTransformFilter(options));
        auto sink = Velotra::Adopt(new CTestSinkFilter);
        FilterGraph graph;
        ASSERT_NO_FATAL_FAILURE(graph.AddChain(source.Get(), source->Pin(), transform.Get(), sink.Get(), sink->Pin()));
        EXPECT_TRUE(In(transform.Get())->IsConnected());
        EXPECT_TRUE(sink->Pin()->IsConnected());
        // NotifyAllocator clears the pending mark, so a cleared mark shows that the input went
        // through allocator negotiation again after the request.
        EXPECT_FALSE(In(transform.Get())->IsReconnectPending()) << "the reconnection notified an allocator";
        EXPECT_EQ(S_OK, graph.RunToCompletion()) << "every filter paused at once";
        ExpectTransformed(script, sink->Samples());
    }
    // 2. A new input allocator with other buffers reconnects the output.
    {
        TestSourceOptions options;
        // Far more than the 32 bytes of a sample; the size serves just to tell the first allocator
        // from the second.
        options.bufferSize = 512;
        const TestScript script = NumberedSamples(5, 32);
        auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(8), script, options));
        auto transform = Velotra::Adopt(new CTestTransformFilter);
        auto sink = Velotra::Adopt(new CTestSinkFilter);
        FilterGraph graph;
        ASSERT_NO_FATAL_FAILURE(graph.AddChain(source.Get(), source->Pin(), transform.Get(), sink.Get(), sink->Pin()));
        ALLOCATOR_PROPERTIES props{};
        Out(transform.Get())->Allocator()->GetProperties(&props);
        // The starting point: the transform's output took over the buffer size of its input's
        // allocator.
        EXPECT_EQ(512, props.cbBuffer);

        // The new size takes effect when the source's connection is negotiated again. The call
        // names the source's pin alone, so the transform itself has to see to its output.
        source->Options().bufferSize = 1024;
        ASSERT_EQ(S_OK, graph.graph->ReconnectEx(source->Pin(), nullptr));
        // Fatal, because the allocator of this connection is used next.
        ASSERT_TRUE(Out(transform.Get())->IsConnected());
        Out(transform.Get())->Allocator()->GetProperties(&props);
        EXPECT_EQ(1024, props.cbBuffer) << "the output was reconnected with buffers from the new input allocator";
        EXPECT_EQ(S_OK, graph.RunToCompletion()) << "every filter paused at once";
        ExpectTransformed(script, sink->Samples());
    }
}

// With the queue the source's push thread just hands samples over and another thread carries them
// downstream. Order, content and the single end of stream must come out as without it.
TEST_F(FrameworkGraphTest, OutputQueueDeliversOnItsOwnThread)
{
    TestSourceOptions options;
    options.useOutputQueue = true;
    const TestScript script = NumberedSamples(30, 100);
    auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(8), script, options));
    auto transform = Velotra::Adopt(new CTestTransformFilter);
    auto sink = Velotra::Adopt(new CTestSinkFilter);
    FilterGraph graph;
    ASSERT_NO_FATAL_FAILURE(graph.AddChain(source.Get(), source->Pin(), transform.Get(), sink.Get(), sink->Pin()));
    EXPECT_EQ(S_OK, graph.RunToCompletion()) << "every filter paused at once";
    const auto samples = sink->Samples();
    ExpectTransformed(script, samples);
    // Guards samples[0] below, since a fatal failure in ExpectTransformed does not end this test.
    ASSERT_FALSE(samples.empty());
    // The sink notes the thread that called it; through the transform this is the thread that
    // delivered from the source's queue.
    EXPECT_NE(source->Pin()->PushThreadId(), samples[0].threadId);
    EXPECT_EQ(1, sink->EndOfStreamCount());
}
