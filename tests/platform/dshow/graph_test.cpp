// The kit in the platform's filter graph manager: a pass-through filter on the
// kit between File Source (Async.) + WAVE Parser and Sample Grabber + Null
// Renderer. Connection in every order, media-type agreement, allocators,
// state changes, flushing, end of stream, and every byte of the file arriving
// downstream in order.
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <qedit.h>

#include <memory>
#include <string>
#include <vector>

#include "adopt.h"
#include "filtergraph.h"
#include "firstpin.h"
#include "graphevents.h"
#include "passthroughfilter.h"
#include "passthroughinputpin.h"
#include "passthroughoutputpin.h"
#include "samplerecorder.h"
#include "stockfilters.h"
#include "streams.h"
#include "wavfile.h"

using Microsoft::WRL::ComPtr;

namespace
{
// 100,000 16-bit values: 49 parser samples of 4096 bytes, the last one partial.
constexpr DWORD WavValues = 100000;

// Queries by an explicit interface id. Whatever out held before is released first, so a failed
// query leaves it empty and not with an old pointer.
template <typename T>
HRESULT Query(IUnknown* object, REFIID iid, ComPtr<T>& out)
{
    return object->QueryInterface(iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

using Velotra::Adopt;
using Velotra::FirstPin;

// A null allocator gives all zeros, so a comparison with the expected sizes fails plainly instead
// of crashing.
ALLOCATOR_PROPERTIES PropertiesOf(IMemAllocator* allocator)
{
    ALLOCATOR_PROPERTIES props{};
    if (allocator != nullptr)
        allocator->GetProperties(&props);
    return props;
}

// One graph: source and parser connected, the pass-through, grabber and renderer added.
class CKitGraph : public FilterGraph
{
public:
    // The assertions only leave this method, not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. After a failure some members are still null.
    void Init(const CTestWavFile& wav)
    {
        ASSERT_TRUE(graph && control && events);
        ASSERT_EQ(S_OK, Create(CLSID_AsyncReader, L"source", source));
        ComPtr<IFileSourceFilter> file;
        ASSERT_EQ(S_OK, Query(source.Get(), IID_IFileSourceFilter, file));
        ASSERT_EQ(S_OK, file->Load(wav.Path().c_str(), nullptr));
        ASSERT_EQ(S_OK, Create(CLSID_WAVEParser, L"parser", parser));

        // The filter starts without a reference; the query below gives passBase the first one.
        // pass stays a plain pointer for reaching the class's own methods.
        pass = new CPassThroughFilter(nullptr);
        ASSERT_EQ(S_OK, pass->NonDelegatingQueryInterface(IID_IBaseFilter, &passBase));
        ASSERT_EQ(S_OK, graph->AddFilter(passBase.Get(), L"kit pass-through"));

        ASSERT_EQ(S_OK, Create(CLSID_SampleGrabber, L"grabber", grabberFilter));
        ASSERT_EQ(S_OK, Query(grabberFilter.Get(), __uuidof(ISampleGrabber), grabber));
        AM_MEDIA_TYPE audio{};
        audio.majortype = MEDIATYPE_Audio;
        // Only the major type is set, so the grabber takes any audio format and turns down
        // everything else.
        ASSERT_EQ(S_OK, grabber->SetMediaType(&audio));
        ASSERT_EQ(S_OK, grabber->SetBufferSamples(FALSE));
        recorder = Adopt(new CSampleRecorder);
        // Mode 1 has the grabber call BufferCB with the bytes of each sample. Its own buffering is
        // off, so the recorder is the one place where the data is collected.
        ASSERT_EQ(S_OK, grabber->SetCallback(recorder.Get(), 1));
        ASSERT_EQ(S_OK, Create(CLSID_NullRenderer, L"renderer", renderer));

        sourceOut = FirstPin(source.Get(), PINDIR_OUTPUT);
        parserIn = FirstPin(parser.Get(), PINDIR_INPUT);
        ASSERT_TRUE(sourceOut && parserIn);
        // ConnectDirect puts no other filter in between, so a refusal by either pin is reported
        // and not worked around.
        ASSERT_EQ(S_OK, graph->ConnectDirect(sourceOut.Get(), parserIn.Get(), nullptr));
        // Looked up only now, because the parser creates its output pin once it has read the
        // format from the source.
        parserOut = FirstPin(parser.Get(), PINDIR_OUTPUT);
        grabberIn = FirstPin(grabberFilter.Get(), PINDIR_INPUT);
        grabberOut = FirstPin(grabberFilter.Get(), PINDIR_OUTPUT);
        rendererIn = FirstPin(renderer.Get(), PINDIR_INPUT);
        ASSERT_TRUE(parserOut && grabberIn && grabberOut && rendererIn);
        // Borrowed pointers: the pins belong to the filter and live as long as passBase holds it.
        passIn = pass->Input();
        passOut = pass->Output();
    }

    // Stopping comes first, so that no streaming thread is still delivering when the callback is
    // taken away. Both pointers are tested because Init may have ended early.
    ~CKitGraph()
    {
        if (control)
            control->Stop();
        if (grabber)
            grabber->SetCallback(nullptr, 1);
    }

    // The pass-through to the grabber and, once the type is known upstream, the grabber to the
    // renderer (the grabber's output proposes what its upstream pin proposes).
    HRESULT ConnectDownstream(const AM_MEDIA_TYPE* mt = nullptr)
    {
        // Called before the input is connected, this joins just the first link and leaves the
        // renderer to ConnectUpstream. Whichever of the two calls comes second completes the
        // chain.
        HRESULT hr = graph->ConnectDirect(passOut, grabberIn.Get(), mt);
        if (SUCCEEDED(hr) && IsConnected(passIn))
            hr = ConnectRenderer();
        return hr;
    }

    HRESULT ConnectUpstream()
    {
        HRESULT hr = graph->ConnectDirect(parserOut.Get(), passIn, nullptr);
        if (SUCCEEDED(hr) && IsConnected(passOut))
            hr = ConnectRenderer();
        return hr;
    }

    HRESULT ConnectRenderer()
    {
        // Breaking the links around the pass-through leaves the grabber and renderer joined, so a
        // second round finds this link in place and must not connect it again.
        if (IsConnected(rendererIn.Get()))
            return S_OK;
        return graph->ConnectDirect(grabberOut.Get(), rendererIn.Get(), nullptr);
    }

    // The type the parser proposes for its output.
    CMediaType ParserType()
    {
        // Stays an empty, invalid type when the parser proposes nothing; callers can tell by
        // IsValid. The assignment below makes a copy, so the enumerated type can be freed at once.
        CMediaType type;
        ComPtr<IEnumMediaTypes> types;
        AM_MEDIA_TYPE* mt = nullptr;
        if (SUCCEEDED(parserOut->EnumMediaTypes(&types)) && types->Next(1, &mt, nullptr) == S_OK)
        {
            type = *mt;
            DeleteMediaType(mt);
        }
        return type;
    }

    void WaitForState(OAFilterState wanted)
    {
        OAFilterState state = -1;
        // State changes may finish on other threads, so GetState waits for them. Demanding S_OK
        // also rejects its success codes for a change that is still going on or cannot be cued.
        ASSERT_EQ(S_OK, control->GetState(kTestWaitMs, &state));
        ASSERT_EQ(wanted, state);
    }

    ComPtr<IBaseFilter> source, parser, passBase, grabberFilter, renderer;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<CSampleRecorder> recorder;
    CPassThroughFilter* pass = nullptr; // held through passBase
    ComPtr<IPin> sourceOut, parserIn, parserOut, grabberIn, grabberOut, rendererIn;
    CPassThroughInputPin* passIn = nullptr;
    CPassThroughOutputPin* passOut = nullptr;

private:
    HRESULT Create(REFCLSID clsid, LPCWSTR name, ComPtr<IBaseFilter>& out)
    {
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
        // When adding fails, out still owns the filter and releases it with the graph object.
        return SUCCEEDED(hr) ? graph->AddFilter(out.Get(), name) : hr;
    }
};

class GraphTest : public testing::Test
{
protected:
    // The kit objects are counted before the graph exists; TearDown expects the same number again.
    // COM has to be up before any filter is created.
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        objectsBefore = CBaseObject::ObjectsActive();
        wav = std::make_unique<CTestWavFile>(WavValues);
        ASSERT_TRUE(wav->IsValid());
        graph = std::make_unique<CKitGraph>();
        ASSERT_NO_FATAL_FAILURE(graph->Init(*wav));
    }

    void TearDown() override
    {
        // The graph must go before the objects are counted and before COM is shut down, as its
        // members release interfaces. A test that has already dropped it does no harm: the pointer
        // is then empty.
        graph.reset();
        // Every kit object (filter, pins) is gone with the graph: nothing leaks, no cycle.
        EXPECT_EQ(objectsBefore, CBaseObject::ObjectsActive());
        wav.reset();
        CoUninitialize();
    }

    void ExpectEveryByte()
    {
        const std::vector<BYTE> got = graph->recorder->Bytes();
        // The sizes are compared first, so lost or repeated samples are reported with both numbers
        // and not just as different bytes.
        ASSERT_EQ(wav->Data().size(), got.size());
        EXPECT_TRUE(got == wav->Data()) << "bytes arrived changed or out of order";
    }

    LONG objectsBefore = 0;
    std::unique_ptr<CTestWavFile> wav;
    std::unique_ptr<CKitGraph> graph;
};
} // namespace

// Runs the whole chain once and then reads the pass-through's counters, which tell how often each
// pin was activated, run and stopped.
TEST_F(GraphTest, StreamsEveryByteInOrderWithNegotiatedAllocatorsAndEndsTheStream)
{
    CKitGraph& g = *graph;
    ASSERT_EQ(S_OK, g.ConnectUpstream());
    ASSERT_EQ(S_OK, g.ConnectDownstream());

    // The parser took the input pin's allocator and sized it; the output pin sized its own alike.
    ASSERT_NE(nullptr, g.passIn->Allocator());
    ASSERT_NE(nullptr, g.passOut->Allocator());
    const ALLOCATOR_PROPERTIES in = PropertiesOf(g.passIn->Allocator());
    const ALLOCATOR_PROPERTIES out = PropertiesOf(g.passOut->Allocator());
    EXPECT_EQ(88200, in.cbBuffer);
    // The output pin gets its buffer size from the input side: a smaller buffer could not hold
    // what arrives there.
    EXPECT_EQ(in.cbBuffer, out.cbBuffer);
    EXPECT_GE(out.cBuffers, 1);

    ASSERT_NO_FATAL_FAILURE(g.RunToCompletion());
    ExpectEveryByte();

    PassThroughCounts& counts = g.pass->Counts();
    // The file has 200,000 bytes of data: 48 full samples of 4096 bytes make 196,608, and the 49th
    // carries the remaining 3,392.
    EXPECT_EQ(49, counts.samplesReceived.load());
    EXPECT_EQ(1, counts.endOfStream.load());
    EXPECT_EQ(1, counts.deliveredEndOfStream.load());
    // Running a stopped graph passes through Paused; activation belongs to that step, and so
    // happens once, before the run.
    EXPECT_EQ(1, counts.inputActive.load());
    EXPECT_EQ(1, counts.outputActive.load());
    EXPECT_EQ(1, counts.inputRun.load());
    EXPECT_EQ(1, counts.outputRun.load());
    EXPECT_EQ(1, counts.inputInactive.load());
    EXPECT_EQ(1, counts.outputInactive.load());
    EXPECT_TRUE(g.pass->IsStopped());

    // The first sample was a discontinuity with times, as the parser sends it.
    EXPECT_NE(0u, g.passIn->SampleProps().dwSampleFlags & AM_SAMPLE_TIMEVALID);
}

TEST_F(GraphTest, ConnectsAndDisconnectsInEveryOrderAndStillStreams)
{
    struct Case
    {
        bool upstreamFirst;           // connect parser -> pass-through before pass-through -> grabber
        bool disconnectUpstreamFirst; // break parser -> pass-through first
        bool ourPinFirst;             // on each link, disconnect the kit's pin before its peer
    };
    std::vector<Case> cases;
    // The three low bits of i choose the three orders, giving all eight combinations. For i = 5,
    // binary 101, upstream is connected first, downstream is disconnected first, and the kit's pin
    // goes before its peer.
    for (int i = 0; i < 8; ++i)
        cases.push_back({(i & 1) != 0, (i & 2) != 0, (i & 4) != 0});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "upstreamFirst=" << c.upstreamFirst << " disconnectUpstreamFirst="
                                        << c.disconnectUpstreamFirst << " ourPinFirst=" << c.ourPinFirst);
        // A fresh graph per case, so that every case streams the whole file.
        graph = std::make_unique<CKitGraph>();
        ASSERT_NO_FATAL_FAILURE(graph->Init(*wav));
        CKitGraph& g = *graph;
        // Read while the parser's output is still free, so it can serve as the complete type when
        // downstream is connected first.
        const CMediaType parserType = g.ParserType();
        ASSERT_TRUE(parserType.IsValid());

        // The first round connects and breaks both links; the second connects again on the same
        // pins, which shows that nothing was left over from the first, and then streams.
        for (int round = 0; round < 2; ++round)
        {
            if (c.upstreamFirst)
            {
                ASSERT_EQ(S_OK, g.ConnectUpstream());
                ASSERT_EQ(S_OK, g.ConnectDownstream());
            }
            else
            {
                // Downstream first needs a complete type: the output pin has none to propose yet.
                EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, g.ConnectDownstream());
                EXPECT_FALSE(IsConnected(g.passOut));
                EXPECT_FALSE(IsConnected(g.grabberIn.Get()));
                // The given type settles this link, but the renderer is still missing: the input
                // is not connected yet, so the ConnectUpstream below adds it.
                ASSERT_EQ(S_OK, g.ConnectDownstream(&parserType));
                ASSERT_EQ(S_OK, g.ConnectUpstream());
            }
            // All four ends of the two links must agree, since the filter passes samples on
            // without converting them.
            EXPECT_TRUE(ConnectionType(g.passIn) == parserType);
            EXPECT_TRUE(ConnectionType(g.parserOut.Get()) == parserType);
            EXPECT_TRUE(ConnectionType(g.passOut) == parserType);
            EXPECT_TRUE(ConnectionType(g.grabberIn.Get()) == parserType);
            ComPtr<IPin> peer;
            ASSERT_EQ(S_OK, g.passIn->ConnectedTo(&peer));
            EXPECT_EQ(g.parserOut.Get(), peer.Get());
            ASSERT_EQ(S_OK, g.passOut->ConnectedTo(&peer));
            EXPECT_EQ(g.grabberIn.Get(), peer.Get());

            if (round == 1)
                break; // the second round streams

            // The graph's Disconnect breaks only the pin it is given, so each link takes two
            // calls. Between them one pin is free while its peer still counts as connected, and
            // either order must work.
            auto breakLink = [&](IPin* ours, IPin* theirs) {
                IPin* first = c.ourPinFirst ? ours : theirs;
                IPin* second = c.ourPinFirst ? theirs : ours;
                EXPECT_EQ(S_OK, g.graph->Disconnect(first));
                EXPECT_EQ(S_OK, g.graph->Disconnect(second));
                EXPECT_FALSE(IsConnected(ours));
                EXPECT_FALSE(IsConnected(theirs));
            };
            if (c.disconnectUpstreamFirst)
            {
                breakLink(g.passIn, g.parserOut.Get());
                EXPECT_TRUE(IsConnected(g.passOut)); // the other link stays
                breakLink(g.passOut, g.grabberIn.Get());
            }
            else
            {
                breakLink(g.passOut, g.grabberIn.Get());
                EXPECT_TRUE(IsConnected(g.passIn));
                breakLink(g.passIn, g.parserOut.Get());
            }
            // An allocator kept after the link is gone would be carried into the next connection
            // with the old sizes.
            EXPECT_EQ(nullptr, g.passIn->Allocator());
            EXPECT_EQ(nullptr, g.passOut->Allocator());
            AM_MEDIA_TYPE none{};
            EXPECT_EQ(VFW_E_NOT_CONNECTED, g.passIn->ConnectionMediaType(&none));
        }

        ASSERT_NO_FATAL_FAILURE(g.RunToCompletion());
        ExpectEveryByte();
        EXPECT_EQ(1, g.pass->Counts().deliveredEndOfStream.load());
        // Dropped inside the loop so that a leak is reported with the case that caused it and not
        // only in TearDown.
        graph.reset();
        EXPECT_EQ(objectsBefore, CBaseObject::ObjectsActive());
    }
}

// The first part follows one enumerator across the connection of the input; the table then
// connects the output pin again and again with different wishes.
TEST_F(GraphTest, MediaTypesAreAgreedFromBothPinsAndFilteredByAPartialType)
{
    CKitGraph& g = *graph;
    // Before the input is connected the output proposes nothing.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, g.passOut->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, types->Next(1, &mt, &fetched));
    EXPECT_EQ(0u, fetched);

    ASSERT_EQ(S_OK, g.ConnectUpstream());
    const CMediaType parserType = g.ParserType();
    // The same enumerator was opened when there was nothing to propose. Reset makes it take up the
    // pin's present types, of which there is exactly one, the parser's.
    ASSERT_EQ(S_OK, types->Reset());
    ASSERT_EQ(S_OK, types->Next(1, &mt, &fetched));
    EXPECT_TRUE(CMediaType(*mt) == parserType);
    DeleteMediaType(mt);
    EXPECT_EQ(S_FALSE, types->Next(1, &mt, &fetched));

    CMediaType otherBlock = parserType;
    // Turning over all bits of the first byte makes the block differ whatever it held. The copy
    // has its own block, so parserType is not touched.
    otherBlock.Format()[0] ^= 0xFF;
    struct Case
    {
        const char* name;
        CMediaType wanted;
        bool tryMineFirst;
        HRESULT expected;
    };
    // A partial type is a filter over the proposed types, so when none passes the answer is
    // VFW_E_NO_ACCEPTABLE_TYPES. A complete type is tried as it is, and its refusal gives
    // VFW_E_TYPE_NOT_ACCEPTED.
    const Case cases[] = {
        {"any type", CMediaType(), false, S_OK},
        {"any type, ours first", CMediaType(), true, S_OK},
        {"audio major type", CMediaType(&MEDIATYPE_Audio), false, S_OK},
        {"video major type", CMediaType(&MEDIATYPE_Video), false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"the complete type", parserType, false, S_OK},
        {"complete, other format block", otherBlock, false, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases)
    {
        g.passOut->TryMyTypesFirst(c.tryMineFirst);
        // The empty type stands for no wish at all and is passed as null.
        const AM_MEDIA_TYPE* wanted = c.wanted.IsValid() ? &c.wanted : nullptr;
        // Calls the pin directly and not the graph, so the result is the pin's own answer.
        EXPECT_EQ(c.expected, g.passOut->Connect(g.grabberIn.Get(), wanted)) << c.name;
        EXPECT_EQ(c.expected == S_OK, IsConnected(g.passOut)) << c.name;
        EXPECT_EQ(c.expected == S_OK, IsConnected(g.grabberIn.Get())) << c.name;
        if (c.expected == S_OK)
        {
            EXPECT_TRUE(ConnectionType(g.grabberIn.Get()) == parserType) << c.name;
            EXPECT_EQ(S_OK, g.graph->Disconnect(g.passOut));
            EXPECT_EQ(S_OK, g.graph->Disconnect(g.grabberIn.Get()));
        }
        // Holds for both outcomes: a refused attempt leaves no allocator behind, and after a
        // successful one the disconnect has released it.
        EXPECT_EQ(nullptr, g.passOut->Allocator()) << c.name;
    }
    g.passOut->TryMyTypesFirst(false);

    // The input pin proposes no types of its own.
    ComPtr<IEnumMediaTypes> inputTypes;
    ASSERT_EQ(S_OK, g.passIn->EnumMediaTypes(&inputTypes));
    EXPECT_EQ(S_FALSE, inputTypes->Next(1, &mt, &fetched));
}

TEST_F(GraphTest, FailedConnectionStepsLeaveBothPinsUnconnected)
{
    CKitGraph& g = *graph;
    ASSERT_EQ(S_OK, g.ConnectUpstream());

    // Our CompleteConnect fails after the allocator was agreed: the peer is disconnected again.
    g.passOut->FailCompleteConnectWith(VFW_E_NO_TRANSPORT);
    // The grabber has already accepted by the time this step fails, so the pin has to undo both
    // sides and still return the original error.
    EXPECT_EQ(VFW_E_NO_TRANSPORT, g.passOut->Connect(g.grabberIn.Get(), nullptr));
    EXPECT_FALSE(IsConnected(g.passOut));
    EXPECT_FALSE(IsConnected(g.grabberIn.Get()));
    EXPECT_EQ(nullptr, g.passOut->Allocator());
    // Clears the forced failure; otherwise the later connections in this test would fail for the
    // wrong reason.
    g.passOut->FailCompleteConnectWith(S_OK);

    // The peer refuses every type we have.
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    ASSERT_EQ(S_OK, g.grabber->SetMediaType(&video));
    // Any failure code will do here, because which one comes back depends on the peer. What counts
    // is that neither pin stays connected.
    EXPECT_TRUE(FAILED(g.passOut->Connect(g.grabberIn.Get(), nullptr)));
    EXPECT_FALSE(IsConnected(g.passOut));
    EXPECT_FALSE(IsConnected(g.grabberIn.Get()));

    // A pin of the same direction.
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, g.passOut->Connect(g.grabberOut.Get(), nullptr));
    EXPECT_FALSE(IsConnected(g.passOut));
    EXPECT_FALSE(IsConnected(g.grabberOut.Get()));

    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    // Lets the grabber take audio again, so the chain can be completed and a second connection
    // tried on pins already in use.
    ASSERT_EQ(S_OK, g.grabber->SetMediaType(&audio));
    ASSERT_EQ(S_OK, g.ConnectDownstream());
    // A connected pin turns down a further connection both when it is the one asking and when it
    // is the one asked, even by its present peer.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, g.passOut->Connect(g.grabberIn.Get(), nullptr));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, g.passIn->ReceiveConnection(g.parserOut.Get(), &g.passIn->CurrentMediaType()));
}

TEST_F(GraphTest, StateChangesDriveThePinsAndTheirAllocators)
{
    CKitGraph& g = *graph;
    ASSERT_EQ(S_OK, g.ConnectUpstream());
    ASSERT_EQ(S_OK, g.ConnectDownstream());
    PassThroughCounts& counts = g.pass->Counts();

    // Pause may return S_FALSE while the change is still under way, so success in general is
    // accepted and WaitForState waits for the end of it.
    const HRESULT paused = g.control->Pause();
    ASSERT_TRUE(SUCCEEDED(paused));
    ASSERT_NO_FATAL_FAILURE(g.WaitForState(State_Paused));
    FILTER_STATE state;
    ASSERT_EQ(S_OK, g.passBase->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    EXPECT_EQ(1, counts.inputActive.load());
    EXPECT_EQ(1, counts.outputActive.load());
    EXPECT_EQ(0, counts.inputRun.load());

    // Active committed the output allocator (the renderer holds one buffer while paused).
    ComPtr<IMediaSample> buffer;
    // A committed allocator is what makes this call succeed. AM_GBF_NOWAIT keeps the test from
    // hanging when all buffers are in use.
    ASSERT_EQ(S_OK, g.passOut->GetDeliveryBuffer(&buffer, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(88200, buffer->GetSize());
    // Given back before the graph runs on: an allocator cannot free its memory while a sample is
    // still out.
    buffer.Reset();
    // Connections hold while the filter is not stopped.
    EXPECT_EQ(VFW_E_NOT_STOPPED, g.passOut->Disconnect());
    EXPECT_EQ(VFW_E_NOT_STOPPED, g.passIn->Disconnect());
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, g.passOut->Connect(g.grabberIn.Get(), nullptr));

    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_NO_FATAL_FAILURE(g.WaitForState(State_Running));
    EXPECT_EQ(1, counts.inputRun.load());
    EXPECT_EQ(1, counts.outputRun.load());
    EXPECT_EQ(1, counts.inputActive.load()); // Run from Paused activates nothing again

    long code = 0;
    // Waiting for the end before stopping lets the whole file through, which the byte comparison
    // at the end of the test relies on.
    EXPECT_EQ(S_OK, g.events->WaitForCompletion(kTestWaitMs, &code));
    ASSERT_EQ(S_OK, g.control->Stop());
    ASSERT_EQ(S_OK, g.passBase->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(1, counts.inputInactive.load());
    EXPECT_EQ(1, counts.outputInactive.load());
    // The counterpart of the check while paused: stopping has decommitted the allocator, so the
    // same request is now refused.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, g.passOut->GetDeliveryBuffer(&buffer, nullptr, nullptr, AM_GBF_NOWAIT));

    // A second stop changes nothing on the pins.
    ASSERT_EQ(S_OK, g.passBase->Stop());
    // The stop reached the filter directly while it was already stopped, so the count stays at 1
    // and the pins are not deactivated twice.
    EXPECT_EQ(1, counts.inputInactive.load());
    ExpectEveryByte();
}

TEST_F(GraphTest, FlushingFromASeekPassesDownstreamAndTheStreamStartsAgain)
{
    CKitGraph& g = *graph;
    ASSERT_EQ(S_OK, g.ConnectUpstream());
    ASSERT_EQ(S_OK, g.ConnectDownstream());
    // Samples before the flush are dropped downstream; count from its end.
    g.pass->SetEndFlushHook([&g] { g.recorder->Clear(); });

    // Pausing gets samples moving and then holds them at the renderer, so the seek finds data in
    // the chain that has to be flushed.
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    ASSERT_NO_FATAL_FAILURE(g.WaitForState(State_Paused));
    // The pause is complete only when the renderer has a sample, and that sample came through this
    // filter.
    EXPECT_GE(g.pass->Counts().samplesReceived.load(), 1);

    // The graph seeks through the renderer, the grabber and the kit pin's
    // aggregated seeking pass-through up to the parser, which flushes.
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, Query(g.graph.Get(), IID_IMediaSeeking, seeking));
    LONGLONG start = 0;
    // Seeks back to 0, so the file is sent from its beginning again; the stop position stays as it
    // is.
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    PassThroughCounts& counts = g.pass->Counts();
    EXPECT_GE(counts.beginFlush.load(), 1);
    // Every flush that began must have ended, and each half must have been passed on. A begin
    // without its end would leave the pins downstream refusing samples.
    EXPECT_EQ(counts.beginFlush.load(), counts.endFlush.load());
    EXPECT_EQ(counts.beginFlush.load(), counts.deliveredBeginFlush.load());
    EXPECT_EQ(counts.endFlush.load(), counts.deliveredEndFlush.load());
    EXPECT_GE(counts.newSegments.load(), 1);
    EXPECT_FALSE(g.passIn->IsFlushing());

    ASSERT_NO_FATAL_FAILURE(g.RunToCompletion());
    // The hook emptied the recorder when the flush ended, so this compares only what came after
    // the seek; one sample from before would make it too long.
    ExpectEveryByte();
    // The first pass was held up by the paused renderer and never reached the end of the file, so
    // only the second one reports it.
    EXPECT_EQ(1, counts.deliveredEndOfStream.load());
}

// The filter asks its graph to break and remake one link, first with any type and then with a
// given one, and the chain must still stream the whole file.
TEST_F(GraphTest, ReconnectPinAsksTheGraphToReconnect)
{
    CKitGraph& g = *graph;
    ASSERT_EQ(S_OK, g.ConnectUpstream());
    ASSERT_EQ(S_OK, g.ConnectDownstream());
    IMemAllocator* before = g.passOut->Allocator();
    const int activeBefore = g.pass->Counts().outputActive.load();

    ASSERT_EQ(S_OK, g.pass->ReconnectPin(g.passOut, nullptr));
    EXPECT_TRUE(IsConnected(g.passOut));
    EXPECT_TRUE(ConnectionType(g.grabberIn.Get()) == g.ParserType());
    EXPECT_NE(nullptr, g.passOut->Allocator());
    // The filter is stopped, so the new connection gets its allocator without activating the pin.
    EXPECT_EQ(activeBefore, g.pass->Counts().outputActive.load());
    (void)before;

    CMediaType wanted = g.ParserType();
    ASSERT_EQ(S_OK, g.pass->ReconnectPin(g.passOut, &wanted));
    EXPECT_TRUE(ConnectionType(g.passOut) == wanted);

    ASSERT_NO_FATAL_FAILURE(g.RunToCompletion());
    ExpectEveryByte();
}

TEST_F(GraphTest, FilterKnowsItsGraphAndSendsEventsToIt)
{
    CKitGraph& g = *graph;
    FILTER_INFO info;
    ASSERT_EQ(S_OK, g.passBase->QueryFilterInfo(&info));
    EXPECT_STREQ(L"kit pass-through", info.achName);
    // QueryFilterInfo returns the graph with a reference, which is taken over here and released at
    // the end of the test.
    const ComPtr<IFilterGraph> inGraph = Adopt(info.pGraph);
    ComPtr<IFilterGraph> expected;
    // Both sides are compared as the same interface; pointers to different interfaces of one
    // object need not be equal.
    ASSERT_EQ(S_OK, Query(g.graph.Get(), IID_IFilterGraph, expected));
    EXPECT_EQ(expected.Get(), inGraph.Get());
    EXPECT_EQ(expected.Get(), g.pass->GetFilterGraph());

    ComPtr<IMediaEventEx> eventsEx;
    ASSERT_EQ(S_OK, Query(g.graph.Get(), IID_IMediaEventEx, eventsEx));
    // Codes from EC_USER up are left to applications, so the graph passes the event on with its
    // two parameters as they are.
    EXPECT_EQ(S_OK, g.pass->NotifyEvent(EC_USER + 7, 11, 12));
    // What the graph queued before (EC_CLOCK_CHANGED from removing the clock) comes first.
    const std::vector<GraphEvent> seen = WaitForGraphEvents(eventsEx.Get(), {EC_USER + 7});
    // Must stop the test on failure, because the next lines read the last event, and an empty list
    // has none. They also rely on the awaited event being the last one collected.
    ASSERT_TRUE(HasGraphEvent(seen, EC_USER + 7));
    EXPECT_EQ(11, seen.back().param1);
    EXPECT_EQ(12, seen.back().param2);

    // A further reference keeps the filter alive after the graph has let go of it, so its answers
    // outside a graph can be checked.
    ComPtr<IBaseFilter> removed = g.passBase;
    ASSERT_EQ(S_OK, g.graph->RemoveFilter(removed.Get()));
    // Removal tells the filter that it has no graph any more. With nobody to send to, events and
    // reconnect requests fail with an error code instead of using the old pointer.
    EXPECT_EQ(nullptr, g.pass->GetFilterGraph());
    EXPECT_EQ(E_NOTIMPL, g.pass->NotifyEvent(EC_USER, 0, 0));
    EXPECT_EQ(E_NOINTERFACE, g.pass->ReconnectPin(g.passOut, nullptr));
}
