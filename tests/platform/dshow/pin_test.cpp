// The kit's pins and filter outside a running graph: the receive path with
// platform samples and with plain IMediaSample fakes, the streaming gate,
// refused in-stream type changes, allocators, and the documented defaults.
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <vector>

#include "graphevents.h"
#include "passthroughfilter.h"
#include "passthroughinputpin.h"
#include "passthroughoutputpin.h"
#include "streams.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

namespace
{
// Complete PCM audio type that the pass-through pins accept: mono, 44100 samples a second of 16
// bits, so 2 bytes a block and 44100 * 2 = 88200 bytes a second.
CMediaType PcmType()
{
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    // The media type takes its own copy of the block, so the local wfx may go out of scope.
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
    return mt;
}

// A sample with IMediaSample only: the input pin must assemble its properties from the getters.
class CPlainSample : public IMediaSample
{
public:
    // IMediaSample2 is refused, which is what leaves the pin with nothing but the single getters.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IMediaSample)
        {
            *ppv = static_cast<IMediaSample*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counts without ever deleting, since the tests keep these samples on the stack. A test can
    // compare refs afterwards to see whether a reference was kept.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** pp) override
    {
        *pp = data;
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return sizeof data; }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override
    {
        // VFW_S_NO_STOP_TIME is a success code and passes this check. The caller then gets a start
        // of 100 and a made-up stop of 101, and only the return value tells it that the stop
        // doesn't count.
        if (FAILED(timeResult))
            return timeResult;
        *start = 100;
        *stop = timeResult == VFW_S_NO_STOP_TIME ? 101 : 200;
        return timeResult;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    // Less than the 8 bytes of GetSize, so that a mix-up of data length and buffer size shows.
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return 6; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** pp) override
    {
        // Three answers are possible: S_FALSE with null for no change, S_OK with an allocated copy
        // for a new type, and S_OK with null when typeChanged is set but type was left empty. The
        // caller frees the copy.
        if (!typeChanged)
        {
            *pp = nullptr;
            return S_FALSE;
        }
        *pp = type.IsValid() ? CreateMediaType(&type) : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

    // Starts at 1 for the test's own reference, so a balanced Receive leaves it at 1.
    ULONG refs = 1;
    BYTE data[8] = {};
    HRESULT timeResult = S_OK;
    bool sync = false, preroll = false, discontinuity = false, typeChanged = false;
    CMediaType type;
};

class PinTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        // A new filter has a reference count of zero. The query in the next line takes the first
        // reference, and from then on base keeps the filter alive.
        filter = new CPassThroughFilter(nullptr);
        ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IBaseFilter, &base));
        input = filter->Input();
        output = filter->Output();
        ASSERT_EQ(S_OK, input->QueryInterface(IID_PPV_ARGS(&memInput)));
    }
    void TearDown() override
    {
        memInput.Reset();
        base.Reset();
        CoUninitialize();
    }

    // A committed platform allocator and one of its samples.
    ComPtr<IMediaSample> PlatformSample()
    {
        // Created on first use and kept for later calls. There are only two buffers and GetBuffer
        // waits for a free one, so a test must not hold two samples and ask for a third.
        if (!allocator)
        {
            EXPECT_EQ(S_OK,
                      CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator)));
            ALLOCATOR_PROPERTIES want{2, 64, 1, 0}, got{};
            EXPECT_EQ(S_OK, allocator->SetProperties(&want, &got));
            EXPECT_EQ(S_OK, allocator->Commit());
        }
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
        return sample;
    }

    // Borrowed, as are input and output: all three are valid only while base holds the filter.
    CPassThroughFilter* filter = nullptr;
    ComPtr<IBaseFilter> base;
    CPassThroughInputPin* input = nullptr;
    CPassThroughOutputPin* output = nullptr;
    ComPtr<IMemInputPin> memInput;
    ComPtr<IMemAllocator> allocator;
};
} // namespace

// Sends fakes with different times and marks through Receive and compares the properties the pin
// put together from the getters. Each mark must turn into its flag, and times count only as far as
// GetTime vouched for them.
TEST_F(PinTest, PlainSamplesAreRecordedFromTheirGetters)
{
    struct Case
    {
        const char* name;
        HRESULT timeResult;
        bool sync, preroll, discontinuity;
        DWORD flags;
    };
    const Case cases[] = {
        {"start and stop", S_OK, false, false, false, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID},
        {"start only", VFW_S_NO_STOP_TIME, false, false, false, AM_SAMPLE_TIMEVALID},
        {"no time", VFW_E_SAMPLE_TIME_NOT_SET, false, false, false, 0},
        {"all marks", VFW_E_SAMPLE_TIME_NOT_SET, true, true, true,
         AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY},
    };
    filter->ForceState(State_Paused); // so the gate is open; the output is unconnected
    for (const Case& c : cases)
    {
        CPlainSample sample;
        sample.timeResult = c.timeResult;
        sample.sync = c.sync;
        sample.preroll = c.preroll;
        sample.discontinuity = c.discontinuity;
        // The pass-through finds no output buffer (no output connection), after the kit accepted the sample.
        EXPECT_EQ(E_NOINTERFACE, memInput->Receive(&sample)) << c.name;
        // A reference to the pin's own record, which the next Receive overwrites. It is read here
        // while the sample whose buffer it points to still exists.
        const AM_SAMPLE2_PROPERTIES& props = input->SampleProps();
        EXPECT_EQ(c.flags, props.dwSampleFlags) << c.name;
        EXPECT_EQ(static_cast<DWORD>(AM_STREAM_MEDIA), props.dwStreamId) << c.name;
        EXPECT_EQ(sample.data, props.pbBuffer) << c.name;
        EXPECT_EQ(6, props.lActual) << c.name;
        EXPECT_EQ(8, props.cbBuffer) << c.name;
        // Times are compared only where the flags declare them valid; in the other rows their
        // values mean nothing.
        if (c.flags & AM_SAMPLE_TIMEVALID)
        {
            EXPECT_EQ(100, props.tStart) << c.name;
        }
        if (c.flags & AM_SAMPLE_STOPVALID)
        {
            EXPECT_EQ(200, props.tStop) << c.name;
        }
        // The pin and the filter kept no reference, which matters because the sample is about to
        // leave the stack.
        EXPECT_EQ(1u, sample.refs) << c.name;
    }
    filter->ForceState(State_Stopped);
}

TEST_F(PinTest, PlatformSamplesAreRecordedThroughIMediaSample2WithTheirStreamId)
{
    filter->ForceState(State_Paused);
    ComPtr<IMediaSample> sample = PlatformSample();
    REFERENCE_TIME start = 10, stop = 20;
    ASSERT_EQ(S_OK, sample->SetTime(&start, &stop));
    ASSERT_EQ(S_OK, sample->SetSyncPoint(TRUE));
    ASSERT_EQ(S_OK, sample->SetActualDataLength(5));
    ComPtr<IMediaSample2> sample2;
    ASSERT_EQ(S_OK, sample.As(&sample2));
    AM_SAMPLE2_PROPERTIES props{};
    // SetProperties takes the whole structure, so it is read first. Writing a fresh one would wipe
    // the times, sync point and length set above.
    ASSERT_EQ(S_OK, sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)));
    // Neither this id nor the type-specific flags can be had from IMediaSample, so finding them in
    // the pin's record proves that it went through IMediaSample2.
    props.dwStreamId = AM_STREAM_CONTROL;
    props.dwTypeSpecificFlags = 0x55;
    ASSERT_EQ(S_OK, sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)));

    // A control-stream sample goes straight to Deliver in the pass-through.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, memInput->Receive(sample.Get()));
    const AM_SAMPLE2_PROPERTIES& got = input->SampleProps();
    EXPECT_EQ(static_cast<DWORD>(AM_STREAM_CONTROL), got.dwStreamId);
    EXPECT_EQ(0x55u, got.dwTypeSpecificFlags);
    // Masked to the three flags under test, as the platform's sample may carry others.
    EXPECT_EQ(static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT),
              got.dwSampleFlags & (AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_SPLICEPOINT));
    EXPECT_EQ(10, got.tStart);
    EXPECT_EQ(20, got.tStop);
    EXPECT_EQ(5, got.lActual);
    filter->ForceState(State_Stopped);
}

// Walks one input pin through each reason to turn samples away: stopped, flushing and a run-time
// error. Each has its own return code, and the test also shows what opens the gate again.
TEST_F(PinTest, StreamingGateFollowsStateFlushAndRunTimeError)
{
    CPlainSample sample;
    EXPECT_EQ(VFW_E_WRONG_STATE, memInput->Receive(&sample));
    EXPECT_EQ(VFW_E_WRONG_STATE, input->CheckStreaming());
    // The gate refused the sample before it got to the filter's own Receive.
    EXPECT_EQ(0, filter->Counts().samplesReceived.load());

    filter->ForceState(State_Paused);
    EXPECT_EQ(S_OK, input->CheckStreaming());
    EXPECT_EQ(S_OK, input->BeginFlush());
    EXPECT_TRUE(input->IsFlushing());
    // S_FALSE rather than an error: upstream should stop sending, but nothing has gone wrong.
    EXPECT_EQ(S_FALSE, memInput->Receive(&sample));
    EXPECT_EQ(S_OK, input->EndFlush());
    EXPECT_EQ(S_OK, input->CheckStreaming());

    // A refused type change marks a run-time error until the end of a flush.
    sample.typeChanged = true;
    // The pin takes audio, so a video major type alone is enough to be refused.
    sample.type.SetType(&MEDIATYPE_Video);
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, memInput->Receive(&sample));
    EXPECT_TRUE(input->RunTimeError());
    // The sample is the same, but the run-time error now answers before its type is looked at.
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, memInput->Receive(&sample));
    input->BeginFlush();
    input->EndFlush();
    EXPECT_EQ(S_OK, input->CheckStreaming());

    // So does Inactive, which needs no allocator on an input pin.
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, memInput->Receive(&sample));
    // An output pin without an allocator fails in Inactive with VFW_E_NO_ALLOCATOR, as the
    // defaults test shows; an input pin must not.
    EXPECT_EQ(nullptr, input->Allocator());
    EXPECT_EQ(S_OK, input->Inactive());
    EXPECT_FALSE(input->RunTimeError());
    filter->ForceState(State_Stopped);
}

TEST_F(PinTest, InStreamTypeChangesAreCheckedAndARefusalAbortsTheStreamInTheGraph)
{
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    // The filter needs a graph here, because the abort is reported as an event to the graph it has
    // joined.
    ASSERT_EQ(S_OK, graph->AddFilter(base.Get(), L"pass-through"));
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())));
    filter->ForceState(State_Paused);

    // An accepted row still ends in E_NOINTERFACE: the type passes, and then the unconnected
    // output has no buffer to offer.
    struct Case
    {
        const char* name;
        bool plain;
        const GUID* major; // NULL: the flag without a type
        HRESULT expected;
    };
    const Case cases[] = {
        {"plain, accepted", true, &MEDIATYPE_Audio, E_NOINTERFACE},
        {"plain, refused", true, &MEDIATYPE_Video, VFW_E_INVALIDMEDIATYPE},
        {"plain, flag without type", true, nullptr, VFW_E_INVALIDMEDIATYPE},
        {"platform, accepted", false, &MEDIATYPE_Audio, E_NOINTERFACE},
        {"platform, refused", false, &MEDIATYPE_Video, VFW_E_INVALIDMEDIATYPE},
    };
    for (const Case& c : cases)
    {
        // A refused row differs from the accepted one in the major type only; subtype and format
        // stay PCM.
        CMediaType changed = PcmType();
        if (c.major != nullptr)
            changed.SetType(c.major);
        // All rows share one filter and its counters keep growing, so each row measures against
        // its own starting value.
        const int eosBefore = filter->Counts().endOfStream.load();
        HRESULT hr = S_OK;
        CPlainSample plain;
        ComPtr<IMediaSample> sample; // held while its recorded properties are read
        if (c.plain)
        {
            plain.typeChanged = true;
            // If skipped, plain.type stays empty and GetMediaType reports a change but hands back
            // no type.
            if (c.major != nullptr)
                plain.type = changed;
            hr = memInput->Receive(&plain);
        }
        else
        {
            sample = PlatformSample();
            // Attaches the new type to the platform's sample, which takes a copy of it.
            ASSERT_EQ(S_OK, sample->SetMediaType(&changed));
            hr = memInput->Receive(sample.Get());
        }
        EXPECT_EQ(c.expected, hr) << c.name;
        if (c.expected == VFW_E_INVALIDMEDIATYPE)
        {
            // The input pin ended the stream downstream and told the graph.
            EXPECT_TRUE(input->RunTimeError()) << c.name;
            // Asking for the abort also shows what came before it; exactly one event means that
            // nothing did.
            const std::vector<GraphEvent> seen = WaitForGraphEvents(events.Get(), {EC_ERRORABORT});
            ASSERT_EQ(1u, seen.size()) << c.name << ": the abort, and nothing before it";
            EXPECT_EQ(EC_ERRORABORT, seen[0].code) << c.name;
            EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(seen[0].param1)) << c.name;
            // Exactly one more end of stream: downstream is told once for each refusal.
            EXPECT_EQ(eosBefore + 1, filter->Counts().endOfStream.load()) << c.name;
            // Clears the run-time error. Without it the next row would get VFW_E_RUNTIME_ERROR
            // before its type was checked.
            input->EndFlush();
        }
        else
        {
            // Asserted rather than expected, because the next line dereferences the pointer.
            ASSERT_NE(nullptr, input->SampleProps().pMediaType) << c.name;
            EXPECT_TRUE(CMediaType(*input->SampleProps().pMediaType) == changed) << c.name;
        }
    }
    filter->ForceState(State_Stopped);
    ASSERT_EQ(S_OK, graph->RemoveFilter(base.Get()));
}

TEST_F(PinTest, ReceiveMultipleStopsAtTheFirstRefusal)
{
    filter->ForceState(State_Paused);
    CPlainSample good, bad;
    bad.typeChanged = true;
    bad.type.SetType(&MEDIATYPE_Video);
    // The bad sample comes first, so a count of 0 shows that the good one behind it was not tried.
    IMediaSample* batch[] = {&bad, &good};
    // Starts at -1 so that the 0 checked below must have been written by the call.
    long processed = -1;
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, memInput->ReceiveMultiple(batch, 2, &processed));
    EXPECT_EQ(0, processed);
    // Only the good sample is sent this time. It is refused for the run-time error its predecessor
    // left behind.
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, memInput->ReceiveMultiple(batch + 1, 1, &processed));
    EXPECT_EQ(0, processed);
    EXPECT_EQ(E_POINTER, memInput->ReceiveMultiple(batch, 1, nullptr));
    // An empty batch succeeds although the run-time error still stands, since there is no sample
    // to turn away.
    EXPECT_EQ(S_OK, memInput->ReceiveMultiple(batch, 0, &processed));
    // An output pin whose peer is missing cannot block.
    EXPECT_EQ(S_FALSE, memInput->ReceiveCanBlock());
    filter->ForceState(State_Stopped);
}

// Follows the input pin's allocator from the first request, through its replacement by the
// upstream side, to the decommit when the pin goes inactive.
TEST_F(PinTest, InputAllocatorIsCreatedOnDemandAndReplacedWhenNotified)
{
    ComPtr<IMemAllocator> first, again;
    ASSERT_EQ(S_OK, memInput->GetAllocator(&first));
    ASSERT_EQ(S_OK, memInput->GetAllocator(&again));
    // The second call returns the allocator made by the first instead of creating another.
    EXPECT_EQ(first.Get(), again.Get());
    EXPECT_EQ(first.Get(), input->Allocator());

    ComPtr<IMemAllocator> other;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&other)));
    // TRUE says that the samples are read-only, which the pin has to remember along with the
    // allocator.
    EXPECT_EQ(S_OK, memInput->NotifyAllocator(other.Get(), TRUE));
    EXPECT_EQ(other.Get(), input->Allocator());
    EXPECT_TRUE(input->IsReadOnly());
    // A null allocator is refused before anything changes, so the earlier one stays in place.
    EXPECT_EQ(E_POINTER, memInput->NotifyAllocator(nullptr, FALSE));
    EXPECT_EQ(other.Get(), input->Allocator());

    // Inactive decommits what the pin holds.
    ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
    // Buffer size and count have to be set before Commit can allocate anything.
    ASSERT_EQ(S_OK, other->SetProperties(&want, &got));
    ASSERT_EQ(S_OK, other->Commit());
    EXPECT_EQ(S_OK, input->Inactive());
    ComPtr<IMediaSample> sample;
    // On a decommitted allocator GetBuffer fails at once. Had it stayed committed, its single free
    // buffer would have been returned.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, other->GetBuffer(&sample, nullptr, nullptr, 0));

    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(E_NOTIMPL, memInput->GetAllocatorRequirements(&props));
    EXPECT_EQ(E_POINTER, memInput->GetAllocator(nullptr));
}

TEST_F(PinTest, DocumentedDefaultsAndNullPointers)
{
    // Output pins take no stream events and have nothing to deliver with before a connection.
    EXPECT_EQ(E_UNEXPECTED, output->EndOfStream());
    EXPECT_EQ(E_UNEXPECTED, output->BeginFlush());
    EXPECT_EQ(E_UNEXPECTED, output->EndFlush());
    ComPtr<IMediaSample> sample;
    // This is the code that the receive tests see when the pass-through asks its unconnected
    // output for a buffer.
    EXPECT_EQ(E_NOINTERFACE, output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));
    CPlainSample plain;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->Deliver(&plain));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->DeliverEndOfStream());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->DeliverBeginFlush());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->DeliverEndFlush());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->DeliverNewSegment(0, 10, 1.0));
    // Active and Inactive commit and decommit the output's allocator, so without one both report
    // its absence.
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, output->Active());
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, output->Inactive());

    // The kit's own pin defaults.
    CMediaType mt;
    // The qualified name turns off virtual dispatch, so the base class answers even where the
    // pass-through pin overrides the method.
    EXPECT_EQ(E_UNEXPECTED, input->CBasePin::GetMediaType(0, &mt));
    EXPECT_EQ(S_OK, input->CBasePin::CompleteConnect(nullptr));
    // Quality messages: an input pin takes them, an output pin has no use for them.
    EXPECT_EQ(S_OK, input->Notify(base.Get(), Quality{}));
    EXPECT_EQ(E_NOTIMPL, output->Notify(base.Get(), Quality{}));
    ULONG count = 0;
    EXPECT_EQ(E_NOTIMPL, input->QueryInternalConnections(nullptr, &count));
    // Nothing to disconnect is S_FALSE and not an error.
    EXPECT_EQ(S_FALSE, input->Disconnect());
    EXPECT_EQ(1, input->GetMediaTypeVersion());
    EXPECT_EQ(1, filter->GetPinVersion());

    // A non-null marker that is never dereferenced. It has to come back null, so the failing call
    // must clear the out pointer.
    IPin* peer = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, input->ConnectedTo(&peer));
    EXPECT_EQ(nullptr, peer);
    // Left uninitialized, so the null pointer and zero length below can only have been written by
    // the failing call.
    AM_MEDIA_TYPE connection;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, input->ConnectionMediaType(&connection));
    EXPECT_EQ(nullptr, connection.pbFormat);
    EXPECT_EQ(0u, connection.cbFormat);

    // The filter's.
    LPWSTR vendor = nullptr;
    EXPECT_EQ(E_NOTIMPL, base->QueryVendorInfo(&vendor));
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(S_OK, base.As(&setup));
    // The filter offers no setup data, so there is nothing to register. CRegisteredPassThrough
    // further down supplies some and gets S_OK.
    EXPECT_EQ(S_FALSE, setup->Register());
    EXPECT_EQ(S_FALSE, setup->Unregister());
    // Outside a graph there is nobody to take the event or to reconnect pins.
    EXPECT_EQ(E_NOTIMPL, filter->NotifyEvent(EC_COMPLETE, S_OK, 0));
    EXPECT_EQ(E_NOINTERFACE, filter->ReconnectPin(output, nullptr));
    CRefTime now;
    EXPECT_EQ(VFW_E_NO_CLOCK, filter->StreamTime(now));

    // Every out pointer is checked.
    EXPECT_EQ(E_POINTER, input->ConnectedTo(nullptr));
    EXPECT_EQ(E_POINTER, input->ConnectionMediaType(nullptr));
    EXPECT_EQ(E_POINTER, input->QueryPinInfo(nullptr));
    EXPECT_EQ(E_POINTER, input->QueryDirection(nullptr));
    EXPECT_EQ(E_POINTER, input->QueryId(nullptr));
    EXPECT_EQ(E_POINTER, input->QueryAccept(nullptr));
    EXPECT_EQ(E_POINTER, input->EnumMediaTypes(nullptr));
    EXPECT_EQ(E_POINTER, input->Connect(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, input->ReceiveConnection(output, nullptr));
    EXPECT_EQ(E_POINTER, memInput->Receive(nullptr));
    EXPECT_EQ(E_POINTER, base->EnumPins(nullptr));
    EXPECT_EQ(E_POINTER, base->FindPin(L"In", nullptr));
    EXPECT_EQ(E_POINTER, base->QueryFilterInfo(nullptr));
    EXPECT_EQ(E_POINTER, base->GetState(0, nullptr));
    EXPECT_EQ(E_POINTER, base->GetSyncSource(nullptr));
    EXPECT_EQ(E_POINTER, base->GetClassID(nullptr));
}

TEST_F(PinTest, PinAndFilterInformation)
{
    PIN_INFO info;
    ASSERT_EQ(S_OK, output->QueryPinInfo(&info));
    EXPECT_STREQ(L"Out", info.achName);
    EXPECT_EQ(PINDIR_OUTPUT, info.dir);
    // QueryPinInfo hands out pFilter with a reference that the caller has to release; owner takes
    // it on.
    const ComPtr<IBaseFilter> owner = Velotra::Adopt(info.pFilter);
    EXPECT_EQ(base.Get(), owner.Get());

    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, input->QueryId(&id));
    EXPECT_STREQ(L"In", id);
    // QueryId allocates the string with the COM task allocator and leaves it to the caller to
    // free.
    CoTaskMemFree(id);

    ComPtr<IPin> found;
    EXPECT_EQ(S_OK, base->FindPin(L"Out", &found));
    EXPECT_EQ(static_cast<IPin*>(output), found.Get());
    // Pin names are compared with case: "out" doesn't find "Out".
    EXPECT_EQ(VFW_E_NOT_FOUND, base->FindPin(L"out", &found));
    EXPECT_EQ(nullptr, found.Get());

    // Outside a graph the filter has no name and no graph; a long name is cut.
    FILTER_INFO fi;
    ASSERT_EQ(S_OK, base->QueryFilterInfo(&fi));
    EXPECT_STREQ(L"", fi.achName);
    EXPECT_EQ(nullptr, fi.pGraph);
    const std::wstring longName(300, L'x');
    // The name is stored even with a null graph, so the cut can be tested without a real one.
    ASSERT_EQ(S_OK, base->JoinFilterGraph(nullptr, longName.c_str()));
    ASSERT_EQ(S_OK, base->QueryFilterInfo(&fi));
    // MAX_FILTER_NAME is 128 with the terminator, so 127 of the 300 characters remain.
    EXPECT_EQ(std::wstring(MAX_FILTER_NAME - 1, L'x'), fi.achName);

    // Media-type checks answer S_OK or S_FALSE, never a failure.
    const CMediaType pcm = PcmType();
    EXPECT_EQ(S_OK, input->QueryAccept(&pcm));
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_EQ(S_FALSE, input->QueryAccept(&video));
    // A plain structure copy that shares its format pointer with pcm. It has no destructor, so
    // nothing is freed twice, and clearing the pointer leaves cbFormat as it was.
    AM_MEDIA_TYPE broken = pcm;
    broken.pbFormat = nullptr; // a length without a block
    EXPECT_EQ(S_FALSE, input->QueryAccept(&broken));
}

TEST_F(PinTest, RunFromStoppedPausesThroughTheVirtualCallAndTheClockGivesStreamTime)
{
    FILTER_STATE state;
    EXPECT_EQ(S_OK, base->Run(0));
    // Run on a stopped filter has to pass through Pause first, and by way of the virtual method,
    // or the filter's override wouldn't count it.
    EXPECT_EQ(1, filter->Counts().pauses.load());
    ASSERT_EQ(S_OK, base->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    EXPECT_TRUE(filter->IsActive());
    // Pins that are not connected take no part.
    EXPECT_EQ(0, filter->Counts().inputActive.load());
    EXPECT_EQ(0, filter->Counts().inputRun.load());

    EXPECT_EQ(S_OK, base->Pause());
    EXPECT_EQ(S_OK, base->Run(0));
    // One from the first Run and one from the Pause above. The second Run began in the paused
    // state and added none.
    EXPECT_EQ(2, filter->Counts().pauses.load()); // the explicit Pause only
    EXPECT_EQ(S_OK, base->Stop());
    ASSERT_EQ(S_OK, base->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);

    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&clock)));
    REFERENCE_TIME now = 0;
    ASSERT_EQ(S_OK, clock->GetTime(&now));
    ASSERT_EQ(S_OK, base->SetSyncSource(clock.Get()));
    ComPtr<IReferenceClock> got;
    ASSERT_EQ(S_OK, base->GetSyncSource(&got));
    EXPECT_EQ(clock.Get(), got.Get());
    // Stream time is the clock's time less this start time, so it begins close to zero.
    ASSERT_EQ(S_OK, base->Run(now));
    CRefTime streamTime;
    ASSERT_EQ(S_OK, filter->StreamTime(streamTime));
    EXPECT_GE(streamTime.GetUnits(), 0);
    // Ten seconds in units of 100 ns, a wide margin so that a slow machine doesn't fail the test.
    EXPECT_LT(streamTime.GetUnits(), 10 * 10000000LL);
    EXPECT_EQ(S_OK, base->Stop());
    EXPECT_EQ(S_OK, base->SetSyncSource(nullptr));
    // Having no clock is a valid state: the call succeeds and returns null.
    ASSERT_EQ(S_OK, base->GetSyncSource(&got));
    EXPECT_EQ(nullptr, got.Get());
}

namespace
{
// {5B2B9E62-3C55-4D3F-9A49-7C1C0D6F4E21}: registered by the test below only.
constexpr GUID CLSID_KitRegisteredPassThrough = {
    0x5b2b9e62, 0x3c55, 0x4d3f, {0x9a, 0x49, 0x7c, 0x1c, 0x0d, 0x6f, 0x4e, 0x21}};

// Adds setup data to the pass-through filter. That alone turns Register and Unregister from calls
// that do nothing into real entries with the filter mapper.
class CRegisteredPassThrough : public CPassThroughFilter
{
public:
    CRegisteredPassThrough()
        : CPassThroughFilter(nullptr)
    {
    }
    LPAMOVIESETUP_FILTER GetSetupData() override
    {
        // The tables are static because the returned structure points into them and is used after
        // this method has returned.
        static AMOVIESETUP_MEDIATYPE types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
        // The second flag of each row marks an output pin, so it is TRUE for "Out" only.
        static AMOVIESETUP_PIN pins[] = {
            {L"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types},
            {L"Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types},
        };
        // MERIT_DO_NOT_USE keeps the graph builder from picking this filter by itself while it is
        // registered.
        static AMOVIESETUP_FILTER setup = {&CLSID_KitRegisteredPassThrough, L"Kit registered pass-through",
                                           MERIT_DO_NOT_USE, 2, pins};
        return &setup;
    }
};

// The filter mapper's entry for a filter in the legacy DirectShow category.
std::wstring FriendlyNameInMapper(REFCLSID clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 are enough.
    WCHAR category[40], filter[40];
    StringFromGUID2(CLSID_LegacyAmFilterCategory, category, 40);
    StringFromGUID2(clsid, filter, 40);
    const std::wstring path = std::wstring(L"CLSID\\") + category + L"\\Instance\\" + filter;
    WCHAR name[128] = {};
    // Counted in bytes, as the registry call expects, not in characters.
    DWORD size = sizeof name;
    // A missing key or value ends up as an empty string, which is how the test recognizes that the
    // filter isn't registered.
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), L"FriendlyName", RRF_RT_REG_SZ, nullptr, name, &size) !=
        ERROR_SUCCESS)
        return L"";
    return name;
}
} // namespace

TEST(FilterSetup, RegisterEntersTheSetupDataWithTheFilterMapperAndUnregisterRemovesIt)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        // The inner scope releases the filter before CoUninitialize. The setup pointer holds its
        // only reference.
        auto* filter = new CRegisteredPassThrough;
        ComPtr<IAMovieSetup> setup;
        ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IAMovieSetup, &setup));
        EXPECT_EQ(S_OK, setup->Register());
        EXPECT_EQ(L"Kit registered pass-through", FriendlyNameInMapper(CLSID_KitRegisteredPassThrough));
        EXPECT_EQ(S_OK, setup->Register()); // again: the earlier entry is replaced
        EXPECT_EQ(S_OK, setup->Unregister());
        EXPECT_EQ(L"", FriendlyNameInMapper(CLSID_KitRegisteredPassThrough));
        EXPECT_EQ(S_OK, setup->Unregister()); // nothing left to remove is fine
    }
    CoUninitialize();
}

namespace
{
// A kit pin whose state steps are counted and answer what the test sets;
// it counts as connected once linked to a peer.
class CStatePin : public CBasePin
{
public:
    CStatePin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name)
        : CBasePin(L"state pin", filter, lock, &m_created, name, PINDIR_INPUT)
    {
    }
    // Refuses every type, so these pins can't be connected in the normal way and LinkTo has to be
    // used.
    HRESULT CheckMediaType(const CMediaType*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT Active() override { return Step(active); }
    HRESULT Inactive() override { return Step(inactive); }
    HRESULT Run(REFERENCE_TIME) override { return Step(runs); }
    // Sets the peer directly, without any negotiation. For the filter's state changes a pin counts
    // as connected as soon as it has a peer.
    void LinkTo(IPin* peer) { m_Connected = peer; }

    HRESULT result = S_OK;
    int active = 0, inactive = 0, runs = 0;

private:
    // Counts before answering, so a step that fails is still seen to have been tried.
    HRESULT Step(int& count)
    {
        ++count;
        return result;
    }
    HRESULT m_created = S_OK;
};

// Three pins: the first and the last connected, the middle one not.
class CStateFilter : public CBaseFilter
{
public:
    CStateFilter()
        : CBaseFilter(L"state filter", nullptr, &m_lock, GUID_NULL)
    {
    }
    int GetPinCount() override { return 3; }
    // Any index outside 0 to 2 gives null.
    CBasePin* GetPin(int n) override { return n >= 0 && n < 3 ? &pins[n] : nullptr; }
    // Reads the state directly, without the wait and the return codes of GetState.
    FILTER_STATE State() const { return m_State; }

    // Declared before the pins, which keep its address: it is constructed before them and
    // destroyed after them.
    CCritSec m_lock;
    CStatePin pins[3] = {{this, &m_lock, L"0"}, {this, &m_lock, L"1"}, {this, &m_lock, L"2"}};
};
} // namespace

// Makes single pins fail on purpose and follows which pins are asked and which state the filter
// ends in. Pause and Run give up at the first failure and keep the old state; Stop carries on
// through all connected pins.
TEST(FilterState, PauseAndRunStopAtTheFirstFailingPinAndStopTellsEveryConnectedPin)
{
    auto* filter = new CStateFilter;
    ComPtr<IBaseFilter> base;
    ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IBaseFilter, &base));
    CStatePin* pins = filter->pins;
    // Pins 0 and 2 serve as each other's peer, because all that counts is that they have one. Pin
    // 1 stays without.
    pins[0].LinkTo(&pins[2]);
    pins[2].LinkTo(&pins[0]);

    pins[0].result = VFW_E_NO_ALLOCATOR;
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, base->Pause());
    EXPECT_EQ(State_Stopped, filter->State());
    EXPECT_EQ(1, pins[0].active);
    // Pin 0 failed, so pin 2 was not asked.
    EXPECT_EQ(0, pins[2].active);

    pins[0].result = S_OK;
    pins[2].result = E_FAIL;
    // From the stopped state Run pauses first. Pin 0 goes along this time and pin 2 fails, so the
    // filter never leaves the stopped state and no pin is run.
    EXPECT_EQ(E_FAIL, base->Run(0));
    EXPECT_EQ(State_Stopped, filter->State()); // Pause failed at the last pin

    pins[2].result = S_OK;
    EXPECT_EQ(S_OK, base->Pause());
    pins[0].result = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, base->Run(0));
    // The failure came in the Run step itself, after a successful Pause, so the filter falls back
    // no further than paused.
    EXPECT_EQ(State_Paused, filter->State());
    EXPECT_EQ(0, pins[2].runs);

    // Stop goes on past failures, keeps the first and always ends stopped.
    pins[2].result = E_FAIL;
    // Pin 0 still answers E_ACCESSDENIED and pin 2 now E_FAIL. The first of the two is returned,
    // though both pins are told.
    EXPECT_EQ(E_ACCESSDENIED, base->Stop());
    EXPECT_EQ(State_Stopped, filter->State());
    // Exactly one each, so the failed Pause and Run calls above did not make any pin inactive.
    EXPECT_EQ(1, pins[0].inactive);
    EXPECT_EQ(1, pins[2].inactive);
    // The unconnected pin takes no part in any of it.
    EXPECT_EQ(0, pins[1].active + pins[1].inactive + pins[1].runs);

    // The two links are undone while base still keeps the filter and its pins alive.
    pins[0].DisconnectInternal();
    pins[2].DisconnectInternal();
}
