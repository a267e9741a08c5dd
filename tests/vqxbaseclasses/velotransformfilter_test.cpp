// The transform filter and its pins, connected directly (no graph manager):
// pin creation, connection order, state changes, the receive path, buffer
// sizing, stream events, quality messages and the seeking pass-through.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>
#include <wrl/client.h>
#include <gtest/gtest.h>

#include "callsatonce.h"
#include "frameworktest.h"
#include "hostileallocator.h"
#include "recordinggraph.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "testtransformfilter.h"
#include "testwait.h"
#include "adopt.h"
#include "uniqueresource.h"
#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"

using Microsoft::WRL::ComPtr;

namespace
{
using TransformTest = ComponentTest;

// source -> transform -> sink, connected pin to pin.
struct Chain
{
    // The filters start unconnected and outside any graph, so a test can check a single step, such
    // as a connection in the wrong order, before it connects the rest with ConnectInput,
    // ConnectOutput or ConnectInGraph.
    explicit Chain(TestScript script = {}, TestTransformOptions transformOptions = {}, TestSinkOptions sinkOptions = {},
                   TestSourceOptions sourceOptions = {})
        : source(Velotra::Adopt(new CTestSourceFilter(AudioType(), std::move(script), sourceOptions)))
        , transform(Velotra::Adopt(new CTestTransformFilter(transformOptions)))
        , sink(Velotra::Adopt(new CTestSinkFilter(std::move(sinkOptions))))
    {
    }
    // With a transform of the test's own.
    explicit Chain(ComPtr<CTestTransformFilter> customTransform)
        : source(Velotra::Adopt(new CTestSourceFilter(AudioType(), {})))
        , transform(std::move(customTransform))
        , sink(Velotra::Adopt(new CTestSinkFilter(TestSinkOptions{})))
    {
    }
    // Cleans up from whatever state the test left, also after a failed ASSERT. The order matters:
    // DirectShow pins refuse to disconnect while their filter is not stopped, and the filters
    // leave the graph before their last references go.
    ~Chain()
    {
        // The casts give the three pointers one common type, which the braced list needs for its
        // element type to be deduced.
        for (CBaseFilter* filter : {static_cast<CBaseFilter*>(source.Get()), static_cast<CBaseFilter*>(transform.Get()),
                                    static_cast<CBaseFilter*>(sink.Get())})
            filter->Stop();
        DisconnectOutput();
        DisconnectInput();
        // Both leave, joined or not: ConnectInGraph joins only the transform, and a test that
        // wants the sink's events in the graph joins the sink itself.
        transform->JoinFilterGraph(nullptr, nullptr);
        sink->JoinFilterGraph(nullptr, nullptr);
    }
    // The null media type leaves the choice of type to the two pins.
    HRESULT ConnectInput() { return source->Pin()->Connect(In(), nullptr); }
    HRESULT ConnectOutput() { return Out()->Connect(sink->Pin(), nullptr); }
    // Both pins connected, and the transform in the chain's recording graph.
    HRESULT ConnectInGraph()
    {
        // Input first, because the output has no type to offer until the input is connected. The
        // graph is joined last, so what it records starts after both connections are made. The
        // first failure is returned and the later steps are left out.
        HRESULT hr = ConnectInput();
        if (SUCCEEDED(hr))
            hr = ConnectOutput();
        if (SUCCEEDED(hr))
            hr = transform->JoinFilterGraph(&graph, L"transform");
        return hr;
    }
    void DisconnectInput()
    {
        // IPin::Disconnect breaks only the side it is called on, so each connection is undone at
        // both ends.
        source->Pin()->Disconnect();
        In()->Disconnect();
    }
    void DisconnectOutput()
    {
        Out()->Disconnect();
        sink->Pin()->Disconnect();
    }
    // Pauses downstream first, as the graph manager does.
    HRESULT Pause()
    {
        // Each filter is paused only when the one before it succeeded, so a failure leaves the
        // filters further upstream as they were.
        HRESULT hr = sink->Pause();
        if (SUCCEEDED(hr))
            hr = transform->Pause();
        if (SUCCEEDED(hr))
            hr = source->Pause();
        return hr;
    }
    HRESULT Stop()
    {
        // Every filter is stopped whatever the others return. Only the transform's result is
        // passed on, as it is the filter under test: a failure that one of its pins reports from
        // Inactive shows up here.
        sink->Stop();
        const HRESULT hr = transform->Stop();
        source->Stop();
        return hr;
    }
    // GetPin creates both pins on first demand, so calling In or Out on a fresh chain is enough to
    // have them. The cast is unchecked: a transform handed to the second constructor must create
    // pins derived from these two classes.
    CVeloTransformInputPin* In() { return static_cast<CVeloTransformInputPin*>(transform->GetPin(0)); }
    CVeloTransformOutputPin* Out() { return static_cast<CVeloTransformOutputPin*>(transform->GetPin(1)); }

    CRecordingGraph graph; // outlives the filters that join it
    ComPtr<CTestSourceFilter> source;
    ComPtr<CTestTransformFilter> transform;
    ComPtr<CTestSinkFilter> sink;
};

// QueryPinInfo hands out a reference to the filter, which the caller has to release or the filter
// outlives its test. The zeroed structure makes a failed call come out as an empty name with
// nothing to release.
std::wstring NameOf(IPin* pin)
{
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter != nullptr)
        info.pFilter->Release();
    return info.achName;
}

// A negative start means a sample without time stamps, since 0 is a valid start. Bytes({4, 5},
// 100) is stamped 100 to 110; Bytes({}) is an empty sample without times.
TestScriptItem Bytes(std::vector<BYTE> data, REFERENCE_TIME start = -1)
{
    TestScriptItem item = TestScriptItem::Sample(std::move(data));
    if (start >= 0)
    {
        item.timeValid = true;
        item.start = start;
        item.stop = start + 10;
    }
    return item;
}

// Upstream buffers of that size and no end of stream: the samples are the
// test's own (ForeignSamples).
TestSourceOptions Unscripted(LONG bufferSize)
{
    TestSourceOptions options;
    options.bufferSize = bufferSize;
    options.endOfStream = false;
    return options;
}

// A transform whose Transform call number `failing` (from 0) fails.
TestTransformOptions FailingTransform(LONG failing)
{
    // With 1 the first sample goes through and the second fails; -1 matches no call, so nothing
    // fails.
    TestTransformOptions options;
    options.failingTransform = failing;
    return options;
}

// Samples of the test's own framework allocator, of any size: what an
// upstream filter delivers from another allocator than the one it notified.
class ForeignSamples
{
public:
    // Asks for four buffers of the given size, unaligned and without a prefix. An allocator hands
    // out buffers only once it is committed, so Commit belongs to the construction.
    explicit ForeignSamples(LONG size)
    {
        EXPECT_EQ(S_OK,
                  CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_allocator)));
        ALLOCATOR_PROPERTIES request{4, size, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(S_OK, m_allocator->SetProperties(&request, &actual));
        EXPECT_EQ(S_OK, m_allocator->Commit());
    }
    ~ForeignSamples() { m_allocator->Decommit(); }
    ForeignSamples(const ForeignSamples&) = delete;
    ForeignSamples& operator=(const ForeignSamples&) = delete;

    // The data must fit the size given to the constructor. The buffer stays that large whatever
    // the data, so the actual length is what tells the receiver how much of it counts. A type,
    // where given, travels on the sample as a format change from this sample on.
    ComPtr<IMediaSample> Make(const std::vector<BYTE>& data, CMediaType* type = nullptr)
    {
        ComPtr<IMediaSample> sample;
        // Flags of 0 make GetBuffer wait for a free buffer, so no more than four samples may be
        // out at a time. The tests pass temporaries to Receive, which gives the reference back
        // when the statement ends.
        EXPECT_EQ(S_OK, m_allocator->GetBuffer(&sample, nullptr, nullptr, 0));
        BYTE* bytes = nullptr;
        sample->GetPointer(&bytes);
        std::copy(data.begin(), data.end(), bytes);
        sample->SetActualDataLength(static_cast<long>(data.size()));
        if (type != nullptr)
        {
            EXPECT_EQ(S_OK, sample->SetMediaType(type));
        }
        return sample;
    }

private:
    ComPtr<IMemAllocator> m_allocator;
};

// The output expected of the test transform, which flips every bit of the data: {1, 2} becomes
// {0xFE, 0xFD}.
std::vector<BYTE> Inverted(std::vector<BYTE> bytes)
{
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(~b);
    return bytes;
}

// An allocator that grants less than it is asked for.
class CStingyAllocator : public IMemAllocator
{
public:
    // The cut is taken off each request, field by field in the order count, size, alignment; the
    // prefix is left alone. A cut of {0, 1, 0, 0} turns a request for 100 bytes into a grant of
    // 99.
    explicit CStingyAllocator(ALLOCATOR_PROPERTIES cut)
        : m_cut(cut)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator)
        {
            *ppv = static_cast<IMemAllocator*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the stack of its test, so the counts are constants and it never deletes
    // itself. Whoever is handed the pointer must be done with it before the test's scope ends.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        // Keeps the full request, not the grant, so that a test can see what the filter asked for.
        // GetProperties answers with the same uncut values.
        requested = *request;
        *actual = *request;
        actual->cBuffers -= m_cut.cBuffers;
        actual->cbBuffer -= m_cut.cbBuffer;
        actual->cbAlign -= m_cut.cbAlign;
        // Success despite the smaller grant: the caller learns of the shortfall only by comparing
        // the actual values with its request.
        return S_OK;
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override
    {
        *props = requested;
        return S_OK;
    }
    // Commit and Decommit do nothing and GetBuffer hands nothing out: this object serves for
    // negotiating sizes, not for streaming.
    STDMETHODIMP Commit() override { return S_OK; }
    STDMETHODIMP Decommit() override { return S_OK; }
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    ALLOCATOR_PROPERTIES requested{};

private:
    ALLOCATOR_PROPERTIES m_cut;
};

// Remembers the last message only. The sender is kept as a bare pointer without a reference, to be
// compared and not called. Like the allocator above it lives on the stack, so its reference counts
// are constants.
class CRecordingQualitySink : public IQualityControl
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == IID_IUnknown || riid == IID_IQualityControl ? static_cast<IQualityControl*>(this) : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override
    {
        this->sender = sender;
        proportion = q.Proportion;
        return S_OK;
    }
    STDMETHODIMP SetSink(IQualityControl*) override { return E_NOTIMPL; }

    IBaseFilter* sender = nullptr;
    long proportion = 0;
};
// A transform whose pins count their Inactive calls and can fail them.
template <class TPin>
class CInactiveCounting : public TPin
{
public:
    using TPin::TPin;
    // The pin's own Inactive runs first in either case, so an injected failure changes only what
    // the filter is told and not the state the pin is left in.
    HRESULT Inactive() override
    {
        ++inactiveCalls;
        const HRESULT hr = TPin::Inactive();
        return FAILED(inactiveResult) ? inactiveResult : hr;
    }
    int inactiveCalls = 0;
    // Any success code leaves the result of the pin's own Inactive in place; only a failure
    // replaces it.
    HRESULT inactiveResult = S_OK;
};

// In and Out cast to the counting pin types without a check, which holds because the two overrides
// create exactly those types.
class CInactiveCountingTransform : public CTestTransformFilter
{
public:
    using InputPin = CInactiveCounting<CVeloTransformInputPin>;
    using OutputPin = CInactiveCounting<CVeloTransformOutputPin>;

    HRESULT CreateInputPin(LPCWSTR, LPCWSTR pinName, int, CVeloInputPin** ppPin) override
    {
        // The pin's constructor reports through this variable, so it is read only after the pin
        // has been built.
        HRESULT hr = S_OK;
        *ppPin = new InputPin(L"Transform input pin", this, &hr, pinName);
        return hr;
    }
    HRESULT CreateOutputPin(LPCWSTR, LPCWSTR pinName, int, CVeloOutputPin** ppPin) override
    {
        HRESULT hr = S_OK;
        *ppPin = new OutputPin(L"Transform output pin", this, &hr, pinName);
        return hr;
    }
    // Chain::In and Chain::Out return the plain pin types; these give access to the counters and
    // the injected results.
    InputPin* In() { return static_cast<InputPin*>(GetPin(0)); }
    OutputPin* Out() { return static_cast<OutputPin*>(GetPin(1)); }
};

// A message-only window on a thread of its own. For each message it records
// the lParam and whether another thread could take `probed` meanwhile, as a
// window thread that delivers samples would need to.
class LockProbingWindow
{
public:
    // A window belongs to the thread that creates it and its messages are handled there, so
    // registration, creation and the message loop all run on the new thread. The constructor waits
    // until the window exists, which lets Handle be used at once.
    explicit LockProbingWindow(CCritSec* probed)
        : m_probed(probed)
    {
        const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, ready] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = WindowProc;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"VqxLockProbingWindow";
            // The class stays registered for the life of the process. A further instance would
            // fail to register it again, and the result is ignored because creating the window
            // works with the class that is there.
            RegisterClassW(&windowClass);
            m_hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     windowClass.hInstance, nullptr);
            // The messages sent during CreateWindowExW arrive before this pointer is set;
            // WindowProc sees null for them and passes them to the default procedure.
            SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            m_threadId = GetCurrentThreadId();
            // The window handle and thread id are written before this signal and read by the
            // constructing thread only after its wait, so they need no lock.
            SetEvent(ready);
            MSG message;
            // WM_QUIT makes GetMessageW return 0 and an error makes it return -1; testing for more
            // than 0 ends the loop on both.
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
            // Only the thread that created a window can destroy it, so this happens here and not
            // in the destructor.
            DestroyWindow(m_hwnd);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~LockProbingWindow()
    {
        // PostQuitMessage would end the calling thread's own loop, so WM_QUIT is posted to the
        // window's thread. That thread is joined before the probers are walked, because it is the
        // one that adds to them. The probed lock must be free by now, or joining a prober that
        // still waits for it would never return.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
        for (std::thread& prober : m_probers)
            prober.join();
    }
    HWND Handle() const { return m_hwnd; }
    // (lParam, lock free) per message, in arrival order.
    std::vector<std::pair<LPARAM, bool>> Take() { return std::exchange(m_seen, {}); }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Null until the constructor has stored the pointer. Other messages than the test's own
        // get the default handling and leave no record.
        auto* self = reinterpret_cast<LockProbingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self == nullptr || message != kTestMessage)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        // A lock held by the sender keeps the prober waiting; a free one it
        // takes as soon as it is scheduled, which a loaded machine delays: the
        // bound is generous, and only a held lock runs into it.
        // The prober is joined later: a held lock is released only after this returns.
        auto taken = std::make_shared<std::atomic<bool>>(false);
        // The window thread must not take the lock itself: if the sender holds it while waiting
        // for this message to be handled, both would wait forever. The flag is shared and not a
        // local reference, because a prober may still be waiting when this call has returned.
        self->m_probers.emplace_back([self, taken] {
            CAutoLock lock(self->m_probed);
            taken->store(true);
        });
        WaitUntil([&] { return taken->load(); });
        // Read once after the wait: true when the prober got the lock in time, false when the wait
        // ran out with the lock still held elsewhere.
        const bool free = taken->load();
        self->m_seen.emplace_back(lParam, free);
        return 0;
    }

    CCritSec* const m_probed;
    std::thread m_thread;
    std::vector<std::thread> m_probers;
    DWORD m_threadId = 0;
    HWND m_hwnd = nullptr;
    std::vector<std::pair<LPARAM, bool>> m_seen;
};
// A transform whose CheckTransform checks that the output type it is shown
// is one of two whole types: the 18-byte format of a 1000 Hz type, or the
// 4096-byte format of a 2000 Hz type padded with 0xAB.
class CTypeCheckingTransform : public CTestTransformFilter
{
public:
    // Long enough that copying the format takes a while, which gives a reader on another thread a
    // chance to meet it half done.
    static constexpr ULONG kLongFormat = 4096;
    // The 18-byte WAVEFORMATEX stays in front and the remaining 4096 - 18 = 4078 bytes are filled.
    // Length, sample rate and padding all have to agree, so a mix of two types shows in at least
    // one of them.
    static CMediaType LongType()
    {
        CMediaType type = AudioType(16, 2000);
        // Reallocation can move the block, so the fill goes through the returned pointer. It
        // starts after the WAVEFORMATEX, which still has to carry the 2000 Hz that CheckTransform
        // looks for.
        BYTE* format = type.ReallocFormatBuffer(kLongFormat);
        std::fill(format + sizeof(WAVEFORMATEX), format + kLongFormat, BYTE{0xAB});
        return type;
    }
    // Counts a torn type and accepts it all the same, so the test can tell a refused query from a
    // type seen half replaced. The length is compared before the padding is read, so the 4096-byte
    // scan runs only over a format of that length.
    HRESULT CheckTransform(const CMediaType*, const CMediaType* mtOut) override
    {
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(mtOut->Format());
        const bool whole = (mtOut->FormatLength() == sizeof(WAVEFORMATEX) && format->nSamplesPerSec == 1000) ||
                           (mtOut->FormatLength() == kLongFormat && format->nSamplesPerSec == 2000 &&
                            std::all_of(mtOut->Format() + sizeof(WAVEFORMATEX), mtOut->Format() + kLongFormat,
                                        [](BYTE b) { return b == 0xAB; }));
        if (!whole)
            ++torn;
        return S_OK;
    }
    // Atomic because CheckTransform can run on a querying thread while another thread changes the
    // type.
    std::atomic<int> torn{0};
};
} // namespace

TEST_F(TransformTest, CreatesBothPinsOnFirstDemand)
{
    auto transform = Velotra::Adopt(new CTestTransformFilter);
    EXPECT_EQ(2, transform->GetPinCount());
    // The count above was answered without creating anything: InputPin only reports what exists,
    // while GetPin with a valid index creates.
    EXPECT_EQ(nullptr, transform->InputPin());
    EXPECT_EQ(nullptr, transform->GetPin(-1));
    EXPECT_EQ(nullptr, transform->GetPin(2));
    ASSERT_NE(nullptr, transform->GetPin(0));
    EXPECT_EQ(static_cast<CBasePin*>(transform->InputPin()), transform->GetPin(0));
    EXPECT_EQ(static_cast<CBasePin*>(transform->OutputPin()), transform->GetPin(1));
    EXPECT_EQ(L"Input", NameOf(transform->GetPin(0)));
    EXPECT_EQ(L"Output", NameOf(transform->GetPin(1)));
    ComPtr<IPin> found;
    // Pins are found by an id and not by the name they show: L"2" leads to the pin at index 1,
    // whose name is "Output".
    EXPECT_EQ(S_OK, transform->FindPin(L"2", &found));
    EXPECT_EQ(static_cast<IPin*>(transform->GetPin(1)), found.Get());
}

TEST_F(TransformTest, AFailedOutputPinLeavesNoPinsAndIsTriedAgain)
{
    TestTransformOptions options;
    // Only the first attempt at an output pin fails; the next one succeeds.
    options.failingOutputPins = 1;
    auto transform = Velotra::Adopt(new CTestTransformFilter(options));
    // Taken with the filter alive and no pins yet, so an equal count after the failed attempt
    // means that an input pin made along the way is gone too.
    const LONG objects = CBaseObject::ObjectsActive();
    EXPECT_EQ(nullptr, transform->GetPin(0));
    EXPECT_EQ(0, transform->InputPinCount());
    EXPECT_EQ(nullptr, transform->InputPin());
    EXPECT_EQ(objects, CBaseObject::ObjectsActive()) << "both pins destroyed";
    EXPECT_NE(nullptr, transform->GetPin(1));
    // The failed creation and the one that the second GetPin call set off.
    EXPECT_EQ(2, transform->OutputPinCreations());
}

TEST_F(TransformTest, ThreadsAskingAFreshFilterForPinsAtOnceAllGetBoth)
{
    // Pins are created once in a filter's life, so each round needs a fresh filter to have a race
    // at all. 60 filters, 8 threads and 2 pins make 960 requests.
    constexpr int kFilters = 60;
    constexpr int kThreads = 8;
    int tried = 0;
    int wrong = 0;
    for (int round = 0; round < kFilters; ++round)
    {
        auto transform = Velotra::Adopt(new CTestTransformFilter);
        std::vector<std::array<CBasePin*, 2>> answers(kThreads);
        CallAtOnce(kThreads, [&](int t) {
            // Half the threads ask for the output pin first.
            const int first = t % 2;
            // Even threads ask for pin 0 and then 1, odd threads the other way round, so either
            // request can be the one that triggers the creation. Each thread writes only its own
            // element of answers, which needs no lock.
            answers[t][first] = transform->GetPin(first);
            answers[t][1 - first] = transform->GetPin(1 - first);
        });

        ASSERT_NE(nullptr, transform->InputPin());
        ASSERT_NE(nullptr, transform->OutputPin());
        const std::array<CBasePin*, 2> pins = {transform->InputPin(), transform->OutputPin()};
        for (const auto& answer : answers)
        {
            tried += 2;
            // Each comparison adds 0 or 1. Wrong answers are counted over all rounds instead of
            // stopping at the first, so the message at the end shows how frequent they are.
            wrong += (answer[0] != pins[0]) + (answer[1] != pins[1]);
        }
        EXPECT_EQ(1, transform->OutputPinCreations()) << "round " << round;
        EXPECT_EQ(1, transform->InputPinCount()) << "round " << round;
        EXPECT_EQ(1, transform->OutputPinCount()) << "round " << round;
    }
    EXPECT_EQ(0, wrong) << tried << " requests, " << wrong << " without the filter's pin";
}

TEST_F(TransformTest, ConnectionSetNotificationCreatesThePins)
{
    NotificationWindow window;
    auto transform = Velotra::Adopt(new CTestTransformFilter);
    transform->SetNotifyWindow(window.Handle());
    // Discards anything that setting the window may have sent, so the comparison below sees only
    // the effect of SetConnectionMessage.
    window.Take();
    transform->SetConnectionMessage(kTestMessage);
    EXPECT_EQ((std::vector<std::pair<UINT, LPARAM>>{{kTestMessage, 0}}), window.Take());
    // No call here asked for a pin, so the notification itself must have created them.
    EXPECT_NE(nullptr, transform->InputPin());
}

TEST_F(TransformTest, OutputConnectsOnlyAfterTheInput)
{
    Chain chain;
    CMediaType proposed;
    // The output derives its type from the input's, so it has none to offer yet.
    // VFW_S_NO_MORE_ITEMS is a success code: the caller has to compare with S_OK to know whether
    // it got a type.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, chain.Out()->GetMediaType(0, &proposed));
    EXPECT_EQ(E_FAIL, chain.ConnectOutput());
    EXPECT_EQ(E_UNEXPECTED, chain.Out()->CheckConnect(chain.sink->Pin()));
    EXPECT_FALSE(chain.sink->Pin()->IsConnected());

    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    EXPECT_TRUE(chain.sink->Pin()->CurrentMediaType() == chain.source->Type());
    EXPECT_EQ(S_OK, chain.Out()->GetMediaType(0, &proposed));
    // Exactly one type is on offer once the input is connected: index 0 gives it, index 1 is
    // already past the end.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, chain.Out()->GetMediaType(1, &proposed));
}

TEST_F(TransformTest, MediaTypeChecksRefuseInsteadOfFailing)
{
    Chain chain;
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    CMediaType shortBlock = AudioType();
    // 10 bytes are too few for the 18 of a WAVEFORMATEX, so the type claims audio without a
    // complete format behind it.
    shortBlock.SetFormatLength(10);
    for (const CMediaType* type : {&video, &shortBlock})
    {
        // A refusal is S_FALSE, which passes SUCCEEDED; callers have to compare with S_OK.
        EXPECT_EQ(S_FALSE, chain.In()->CheckMediaType(type));
        EXPECT_EQ(S_FALSE, chain.Out()->CheckMediaType(type));
    }
    const CMediaType audio = AudioType();
    EXPECT_EQ(S_OK, chain.In()->CheckMediaType(&audio));
}

TEST_F(TransformTest, StreamingStartsAndStopsWithBothPinsConnected)
{
    Chain chain;
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    ASSERT_EQ(S_OK, chain.Pause());
    EXPECT_EQ(1, chain.transform->StartStreamingCount());
    // Run and Pause go to the transform alone. Going back from running to paused is no new start,
    // so the count stays at 1 until the filter has been stopped.
    EXPECT_EQ(S_OK, chain.transform->Run(0));
    EXPECT_EQ(S_OK, chain.transform->Pause());
    EXPECT_EQ(1, chain.transform->StartStreamingCount()) << "only from stopped";
    EXPECT_EQ(S_OK, chain.Stop());
    EXPECT_EQ(1, chain.transform->StopStreamingCount());
    EXPECT_EQ(S_OK, chain.transform->Stop());
    EXPECT_EQ(1, chain.transform->StopStreamingCount()) << "already stopped";
}

TEST_F(TransformTest, StopMakesEachPinInactiveOnceAndNotifiesOutsideTheStreamingLock)
{
    // The chain owns the filter. The plain pointer is kept for the counting members and is valid
    // as long as the chain.
    auto* counting = new CInactiveCountingTransform;
    Chain chain(Velotra::Adopt(static_cast<CTestTransformFilter*>(counting)));
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    LockProbingWindow window(counting->StreamingLock());
    counting->SetNotifyWindow(window.Handle());
    counting->SetStateMessage(kTestMessage);
    window.Take();

    ASSERT_EQ(S_OK, chain.Pause());
    ASSERT_EQ(S_OK, chain.Stop());
    EXPECT_EQ(1, counting->In()->inactiveCalls);
    EXPECT_EQ(1, counting->Out()->inactiveCalls);
    EXPECT_EQ(1, counting->StopStreamingCount());
    EXPECT_EQ((std::vector<std::pair<LPARAM, bool>>{{0, true}, {1, true}}), window.Take())
        << "(lParam, streaming lock free) for Pause, then Stop";

    // A failed Inactive is the result: the filter stops, nothing is sent.
    ASSERT_EQ(S_OK, chain.Pause());
    // Drops the message of this Pause, so that an empty list after the failing Stop means the Stop
    // sent nothing.
    window.Take();
    // Set only on the input, and only after Pause, so the failure meets the Stop alone. The
    // output's count goes from 1 to 2, which shows that the failure of one pin does not skip the
    // other.
    counting->In()->inactiveResult = E_ABORT;
    EXPECT_EQ(E_ABORT, chain.Stop());
    EXPECT_EQ(2, counting->Out()->inactiveCalls) << "the output is made inactive all the same";
    EXPECT_EQ(State_Stopped, counting->State());
    EXPECT_TRUE(window.Take().empty());
    counting->In()->inactiveResult = S_OK;
    // The window was declared after the chain and is destroyed before it, while the chain's
    // destructor stops the filter once more. Without this the filter would still hold the handle
    // of a destroyed window.
    counting->SetNotifyWindow(nullptr);
}

TEST_F(TransformTest, AnUnconnectedInputEndsTheStreamOncePerStop)
{
    Chain chain;
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    // Leaves the output connected with nobody upstream who could end the stream, so the filter has
    // to send the end itself when it pauses.
    chain.DisconnectInput();
    // The sink is paused first so that it can take the end of stream which the transform sends
    // from its own Pause.
    chain.sink->Pause();
    ASSERT_EQ(S_OK, chain.transform->Pause());
    EXPECT_EQ(1, chain.sink->EndOfStreamCount());
    chain.transform->Run(0);
    chain.transform->Pause();
    // Going through running and back to paused does not send it again. Only the Stop below makes
    // the next Pause a new stream, which brings the count to 2.
    EXPECT_EQ(1, chain.sink->EndOfStreamCount());
    chain.transform->Stop();
    chain.transform->Pause();
    EXPECT_EQ(2, chain.sink->EndOfStreamCount());
    EXPECT_EQ(0, chain.transform->StartStreamingCount());
}

TEST_F(TransformTest, TransformsEverySampleAndKeepsItsProperties)
{
    // The samples differ on purpose: with and without times, one empty, and single flags or a
    // property block on some. A property leaking from one sample into the next, or lost on the
    // way, makes a comparison below fail.
    TestScript script = {Bytes({1, 2, 3}, 0), Bytes({4, 5}, 100), Bytes({}), Bytes({9}, 300)};
    script[0].discontinuity = true;
    script[0].propertyBlock = {7, 7, 7};
    script[1].syncPoint = true;
    // The chain gets a copy, so script is still there to compare with.
    Chain chain(script);
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    ASSERT_EQ(S_OK, chain.Pause());
    // The end of stream follows the last sample, so all samples have been recorded once it is
    // signalled. The bounded wait turns a stall into a failed test instead of a hang.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(chain.sink->EndOfStreamEvent(), kTestWaitMs));

    const auto samples = chain.sink->Samples();
    ASSERT_EQ(script.size(), samples.size());
    for (size_t i = 0; i < script.size(); ++i)
    {
        std::vector<BYTE> expected;
        for (BYTE b : script[i].data)
            expected.push_back(static_cast<BYTE>(~b));
        EXPECT_EQ(expected, samples[i].data) << i;
        EXPECT_EQ(script[i].timeValid, (samples[i].sampleFlags & AM_SAMPLE_TIMEVALID) != 0) << i;
        if (script[i].timeValid)
        {
            EXPECT_EQ(script[i].start, samples[i].start) << i;
            EXPECT_EQ(script[i].stop, samples[i].stop) << i;
        }
        EXPECT_EQ(script[i].discontinuity, (samples[i].sampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0) << i;
        EXPECT_EQ(script[i].syncPoint, (samples[i].sampleFlags & AM_SAMPLE_SPLICEPOINT) != 0) << i;
        EXPECT_EQ(script[i].propertyBlock, samples[i].propertyBlock) << i;
        // Equal thread ids show that the filter adds no queue or worker thread: each sample is
        // transformed and handed on inside the upstream's call.
        EXPECT_EQ(chain.source->Pin()->PushThreadId(), samples[i].threadId) << "delivered on the pushing thread";
    }
    EXPECT_EQ(static_cast<LONG>(script.size()), chain.transform->TransformCount());
}

TEST_F(TransformTest, OtherStreamsPassUnchanged)
{
    TestScript script = {Bytes({1, 2}), Bytes({3, 4})};
    // Marks the second sample as belonging to the control stream and not to the media data. It has
    // to arrive as {3, 4} with its stream id, and without a Transform call.
    script[1].streamId = AM_STREAM_CONTROL;
    Chain chain(script);
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    ASSERT_EQ(S_OK, chain.Pause());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(chain.sink->EndOfStreamEvent(), kTestWaitMs));
    const auto samples = chain.sink->Samples();
    ASSERT_EQ(2u, samples.size());
    EXPECT_EQ((std::vector<BYTE>{0xFE, 0xFD}), samples[0].data);
    EXPECT_EQ((std::vector<BYTE>{3, 4}), samples[1].data);
    EXPECT_EQ(static_cast<DWORD>(AM_STREAM_CONTROL), samples[1].streamId);
    EXPECT_EQ(1, chain.transform->TransformCount());
}

TEST_F(TransformTest, SamplesAndStreamEventsNeedAConnectedOutput)
{
    Chain chain;
    ASSERT_EQ(S_OK, chain.ConnectInput());
    chain.transform->Pause();
    // With no output connected, samples and the end of stream are refused, yet a flush is accepted
    // and sets and clears the pin's flag. Upstream can therefore complete a seek even though
    // nothing is connected downstream.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, chain.In()->CheckStreaming());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, chain.In()->EndOfStream());
    EXPECT_EQ(S_OK, chain.In()->BeginFlush());
    EXPECT_TRUE(chain.In()->IsFlushing());
    EXPECT_EQ(S_OK, chain.In()->EndFlush());
    EXPECT_FALSE(chain.In()->IsFlushing());
    EXPECT_EQ(0, chain.transform->TransformCount());
    chain.transform->Stop();

    ASSERT_EQ(S_OK, chain.ConnectOutput());
    // The output is connected now, so the refusal is for the stopped state. A new segment and a
    // flush are still passed on in that state.
    EXPECT_EQ(VFW_E_WRONG_STATE, chain.In()->CheckStreaming());
    EXPECT_EQ(S_OK, chain.In()->NewSegment(10, 20, 2.0));
    EXPECT_EQ(2.0, chain.In()->CurrentRate());
    EXPECT_EQ(10, chain.In()->CurrentStartTime());
    ASSERT_EQ(1u, chain.sink->Segments().size());
    EXPECT_EQ(20, chain.sink->Segments()[0].stop);
    EXPECT_EQ(2.0, chain.sink->Segments()[0].rate);
    chain.In()->BeginFlush();
    chain.In()->EndFlush();
    EXPECT_EQ(1, chain.sink->BeginFlushCount());
    EXPECT_EQ(1, chain.sink->EndFlushCount());
}

TEST_F(TransformTest, RefusedTypeChangeStopsSamplesUntilTheNextFlush)
{
    TestScript script = {Bytes({1})};
    // A video type, which the input pin refuses; the change arrives with a sample in the middle of
    // streaming and not during connection.
    script[0].mediaType = std::make_shared<CMediaType>();
    script[0].mediaType->SetType(&MEDIATYPE_Video);
    Chain chain(script);
    ASSERT_EQ(S_OK, chain.ConnectInGraph());
    // ConnectInGraph joins only the transform. EC_COMPLETE comes from the sink, so the sink has to
    // be in the same graph for the order of the two events to be seen.
    chain.sink->JoinFilterGraph(&chain.graph, L"sink");
    ASSERT_EQ(S_OK, chain.Pause());
    // Waits for the source to finish, not for a sample at the sink, since the only sample is
    // refused.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(chain.source->Pin()->DoneEvent(), kTestWaitMs));
    EXPECT_EQ(std::vector<HRESULT>{VFW_E_INVALIDMEDIATYPE}, chain.source->Pin()->DeliverResults());
    // A code of its own: the sample that brought the type got VFW_E_INVALIDMEDIATYPE, whatever
    // follows gets VFW_E_RUNTIME_ERROR.
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, chain.In()->CheckStreaming());
    // The end of stream reached the sink; a renderer completes once it runs.
    EXPECT_EQ(1, chain.sink->EndOfStreamCount());
    EXPECT_EQ(std::vector<long>{EC_ERRORABORT}, chain.graph.Events());
    ASSERT_EQ(S_OK, chain.sink->Run(0));
    // An application that stops at the first event must not take the stream for complete.
    EXPECT_EQ((std::vector<long>{EC_ERRORABORT, EC_COMPLETE}), chain.graph.Events());
    // The flush alone lifts the refusal; the filter is neither stopped nor connected again.
    chain.In()->BeginFlush();
    chain.In()->EndFlush();
    EXPECT_EQ(S_OK, chain.In()->CheckStreaming());
    EXPECT_EQ(0, chain.transform->TransformCount());
    chain.Stop();
}

// A failed Transform reaches the graph as an abort with its HRESULT. A
// downstream pin that stops first decommits the output allocator while
// samples still arrive: the sample is refused, but that is a stop, not an error.
TEST_F(TransformTest, OwnStreamingFailuresAbortTheStreamAndAStoppingDownstreamDoesNot)
{
    struct Case
    {
        const char* name;
        LONG failingTransform;
        bool stopSink;
        HRESULT lastResult;
        std::vector<long> events;
    };
    const Case cases[] = {
        {"failed Transform", 3, false, E_UNEXPECTED, {EC_ERRORABORT}},
        {"downstream stopped", -1, true, VFW_E_NOT_COMMITTED, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSourceOptions sourceOptions;
        // The source repeats its one sample until it is refused, so a failure or a stop can happen
        // in the middle of the stream.
        sourceOptions.loop = true;
        Chain chain({Bytes({1, 2, 3, 4})}, FailingTransform(c.failingTransform), {}, sourceOptions);
        ASSERT_EQ(S_OK, chain.ConnectInGraph());
        ASSERT_EQ(S_OK, chain.Pause());
        // Calls are counted from 0, so a failing call number 3 lets exactly three samples through
        // (calls 0, 1 and 2). Waiting for three therefore works in both cases.
        ASSERT_TRUE(chain.sink->WaitForSamples(3, kTestWaitMs));
        // What the sink's pin does when the graph stops it, without the
        // stopped state that would refuse the samples first.
        if (c.stopSink)
            chain.sink->Pin()->Inactive();
        // The source stops at the first refused sample.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(chain.source->Pin()->DoneEvent(), kTestWaitMs));
        const std::vector<HRESULT> results = chain.source->Pin()->DeliverResults();
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(c.lastResult, results.back());
        // The events are compared after the Stop, so one that the Stop itself sets off would show
        // as well.
        chain.Stop();
        EXPECT_EQ(c.events, chain.graph.Events());
    }
}

// An upstream may deliver samples larger than the allocator it notified
// (3-byte buffers here): the output's buffers grow to hold such a sample's
// whole output. Where they cannot (the sink holds a buffer) the sample goes
// out in pieces of whole 16-bit values, and a stray byte at the end makes
// no piece. A sample whose values (32-bit, carried on it) no output buffer
// can hold fails before anything goes out; the graph hears of it once, and
// the input refuses samples with that failure until a flush.
TEST_F(TransformTest, LargerSamplesGrowTheBuffersOrGoOutInPiecesOfWholeValues)
{
    // 7 bytes are three whole 16-bit values and a stray byte. With 3-byte buffers, each holding
    // one value, the pieces are {1, 2}, {3, 4} and {5, 6}.
    const std::vector<BYTE> values = {1, 2, 3, 4, 5, 6, 7};
    for (const bool held : {false, true})
    {
        SCOPED_TRACE(held ? "a buffer held downstream" : "buffers free");
        const TestSourceOptions sourceOptions = Unscripted(3);
        TestSinkOptions sinkOptions;
        sinkOptions.holdLastSample = held;
        sinkOptions.hasRequirements = true;
        // Two buffers, so that the sink can keep one and the filter still has one to work with.
        // The size of 0 asks for nothing and leaves the 3 bytes derived from upstream.
        sinkOptions.requirements = {2, 0, 1, 0};
        Chain chain({}, {}, sinkOptions, sourceOptions);
        ASSERT_EQ(S_OK, chain.ConnectInGraph());
        ASSERT_EQ(S_OK, chain.Pause());
        ForeignSamples foreign(64);
        EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({9, 9}).Get())); // fits, and may be held
        // Clears the records so that the counts below start at 0.
        chain.sink->ClearRecords();

        EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make(values).Get()));
        const auto pieces = chain.sink->Samples();
        if (!held)
        {
            ASSERT_EQ(1u, pieces.size());
            EXPECT_EQ(Inverted(values), pieces[0].data) << "a whole sample keeps its stray byte";
            chain.Stop();
            continue;
        }
        ASSERT_EQ(3u, pieces.size()) << "one whole value per piece, no piece for the stray byte";
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(Inverted({values[2 * i], values[2 * i + 1]}), pieces[i].data) << "piece " << i;

        // One 32-bit value takes 4 bytes and the buffers hold 3, so splitting does not help here
        // as it does for 16-bit values. The growth is blocked by the buffer held downstream.
        CMediaType wide = AudioType(32);
        EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, chain.In()->Receive(foreign.Make({1, 2, 3, 4, 5, 6, 7, 8}, &wide).Get()));
        // Two bytes of the old type would fit. They are refused because the stream has already
        // failed, and the end of stream gets the same code.
        EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, chain.In()->Receive(foreign.Make({1, 2}).Get()));
        EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, chain.In()->EndOfStream());
        EXPECT_EQ(3u, chain.sink->Samples().size()) << "nothing of the failed sample, nor after it";
        EXPECT_EQ(std::vector<long>{EC_ERRORABORT}, chain.graph.Events());
        EXPECT_TRUE(chain.In()->StreamType() == AudioType()) << "the failed sample's type change is undone";

        chain.In()->BeginFlush();
        chain.In()->EndFlush();
        EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({1, 2}).Get()));
        // The records were not cleared in between: three pieces from before and the one sample
        // after the flush.
        EXPECT_EQ(4u, chain.sink->Samples().size());
        chain.Stop();
    }
}

// The sink asks for two buffers and an alignment of 1; the zeros for size and prefix express no
// wish, so the buffer size follows from upstream.
TestSinkOptions SinkOffering(ComPtr<IMemAllocator> allocator)
{
    TestSinkOptions options;
    options.allocator = std::move(allocator);
    options.hasRequirements = true;
    options.requirements = {2, 0, 1, 0};
    return options;
}

// source (3-byte buffers, no end of stream) -> transform -> sink that offers
// a hostile allocator: 16-bit values into output buffers of 3 bytes, one
// value each; Start connects the chain in its recording graph and pauses it.
struct HostileDownstream
{
    explicit HostileDownstream(HostileAllocatorOptions options)
        : allocator(Velotra::Adopt(new CHostileAllocator(options, &created)))
        , chain({}, {}, SinkOffering(allocator), Unscripted(3))
    {
    }
    HRESULT Start()
    {
        // A failed creation is reported first, so a test's single ASSERT on Start covers the
        // allocator, the connections and the Pause.
        HRESULT hr = created;
        if (SUCCEEDED(hr))
            hr = chain.ConnectInGraph();
        if (SUCCEEDED(hr))
            hr = chain.Pause();
        return hr;
    }

    // Has to stay ahead of allocator: members are initialized in the order they are declared, and
    // the allocator's constructor writes its result here. Declared later, the E_FAIL would
    // overwrite that result.
    HRESULT created = E_FAIL; // the allocator's creation
    // Declared before chain because the chain's sink options take a copy of this pointer during
    // construction.
    ComPtr<CHostileAllocator> allocator;
    Chain chain;
    ForeignSamples foreign{64}; // larger than the 3-byte buffers upstream notified
};

// A downstream Stop that lands while a sample grows the buffers (after its
// first buffer, before the growth) stays a stop: the growth does not commit
// the allocator again, nothing goes to the stopped pin, and it is no failure
// of the filter's.
TEST_F(TransformTest, ADownstreamStopDuringGrowthIsNeverUndone)
{
    HostileDownstream downstream({});
    ASSERT_EQ(S_OK, downstream.Start());
    Chain& chain = downstream.chain;
    CHostileAllocator* const allocator = downstream.allocator.Get();
    ForeignSamples& foreign = downstream.foreign;
    EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({9, 9}).Get()));
    chain.sink->ClearRecords();

    // Armed after the first small sample has gone through, so the next buffer handed out is the
    // first one of the 8-byte sample, which needs the buffers to grow.
    allocator->AfterNextBuffer([&] { chain.sink->Stop(); });
    EXPECT_EQ(VFW_E_NOT_COMMITTED, chain.In()->Receive(foreign.Make({1, 2, 3, 4, 5, 6, 7, 8}).Get()));
    EXPECT_FALSE(allocator->IsCommitted()) << "the stopped pin's Decommit holds";
    EXPECT_EQ(0u, chain.sink->SampleCount());
    // Upstream gets VFW_E_NOT_COMMITTED, but the graph hears nothing: a stop is not reported as an
    // error.
    EXPECT_TRUE(chain.graph.Events().empty());
    chain.Stop();
}

// A growth that the downstream allocator refuses, grants short or could not
// commit again loses nothing: the buffers stay (or are set back to) what the
// connection chose and every sample goes out in pieces of those. Only
// buffers that cannot be set back end the stream, as the filter's own
// failure with its code, and nothing of the sample goes out.
TEST_F(TransformTest, AGrowthRefusedOrGrantedShortKeepsTheConnectionsBuffers)
{
    struct Case
    {
        const char* name;
        HostileAllocatorOptions options;
        HRESULT result;
    };
    const Case cases[] = {
        {"no resizing, and no Commit after a Decommit", {.resizable = false, .failCommitAfterDecommit = true}, S_OK},
        {"resizing refused", {.resizeFailure = E_OUTOFMEMORY}, S_OK},
        {"growth granted 1 byte", {.growthGrant = 1}, S_OK},
        {"growth granted 1 byte, and so is the way back", {.growthGrant = 1, .shortForGood = true}, VFW_E_SIZENOTSET},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostileDownstream downstream(c.options);
        ASSERT_EQ(S_OK, downstream.Start());
        Chain& chain = downstream.chain;
        ForeignSamples& foreign = downstream.foreign;
        const std::vector<BYTE> values = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(c.result, chain.In()->Receive(foreign.Make(values).Get()));
        // The second sample shows that the state lasts. Either the connection's buffers still work
        // after the refused growth, or the failed stream gives the same code again.
        EXPECT_EQ(c.result, chain.In()->Receive(foreign.Make({9, 10, 11, 12}).Get()));
        const auto pieces = chain.sink->Samples();
        if (FAILED(c.result))
        {
            EXPECT_TRUE(pieces.empty());
            EXPECT_EQ(std::vector<long>{EC_ERRORABORT}, chain.graph.Events());
            // The abort carries the HRESULT as its event parameter, and there is one entry
            // although two samples were refused.
            EXPECT_EQ(std::vector<LONG_PTR>{c.result}, chain.graph.EventParams());
        }
        else
        {
            const std::vector<BYTE> after = {9, 10, 11, 12};
            // 8 bytes make four pieces and 4 bytes make two, six in all.
            ASSERT_EQ(6u, pieces.size()) << "one value in each of the connection's 3-byte buffers";
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                // Pieces 0 to 3 come from the first sample, 4 and 5 from the second. For piece 5
                // the offset is 2 * (5 - 4) = 2, which gives the values {11, 12}.
                const std::vector<BYTE>& from = i < 4 ? values : after;
                const size_t at = 2 * (i < 4 ? i : i - 4);
                EXPECT_EQ(Inverted({from[at], from[at + 1]}), pieces[i].data) << "piece " << i;
                EXPECT_EQ(3, pieces[i].bufferSize) << "piece " << i;
            }
            EXPECT_TRUE(chain.graph.Events().empty());
        }
        chain.Stop();
    }
}

// Whatever the neighbours announce or ask for, one filter's output commits
// within its bound (count, size, and both with prefix and alignment
// together), and streams; an alignment that leaves no room for one value
// refuses the connection.
TEST_F(TransformTest, OutputBuffersStayWithinTheBoundWhateverTheNeighboursSay)
{
    struct Case
    {
        const char* name;
        LONG notified; // the upstream allocator's size as announced; 0: none told
        ALLOCATOR_PROPERTIES requirements;
        // The cases show two kinds of demand: an excessive count or size is cut down and the pins
        // still connect, while a prefix or an alignment that uses up the bound makes the
        // connection fail.
        bool connects;
    };
    const Case cases[] = {
        {"upstream announces 2^31-1 bytes", MAXLONG, {1, 0, 1, 0}, true},
        {"upstream announces 2^31-1 bytes, downstream wants 64 buffers", MAXLONG, {64, 0, 1, 0}, true},
        {"downstream wants 1000 buffers of 2^31-1 bytes", 0, {1000, MAXLONG, 1, 0}, true},
        {"downstream wants a prefix of 1 GiB", 0, {1, 0, 1, 1 << 30}, false},
        {"downstream wants an alignment of 1 GiB", 0, {1, 0, 1 << 30, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The source's real buffers are 16 bytes; only the announced size below is extreme, so the
        // test itself needs no huge allocation upstream.
        TestSourceOptions sourceOptions = Unscripted(16);
        sourceOptions.notifiedBufferSize = c.notified;
        TestSinkOptions sinkOptions;
        sinkOptions.hasRequirements = true;
        sinkOptions.requirements = c.requirements;
        Chain chain({}, {}, sinkOptions, sourceOptions);
        ASSERT_EQ(S_OK, chain.ConnectInput());
        const HRESULT connected = chain.ConnectOutput();
        if (!c.connects)
        {
            EXPECT_TRUE(FAILED(connected));
            continue;
        }
        ASSERT_EQ(S_OK, connected);
        ALLOCATOR_PROPERTIES props{};
        ASSERT_EQ(S_OK, chain.Out()->Allocator()->GetProperties(&props));
        EXPECT_LE(props.cbBuffer, CVeloTransformFilter::kMaxOutputBuffer);
        EXPECT_LE(props.cBuffers, CVeloTransformFilter::kMaxOutputBuffers);
        // The bound applies to the whole commit: count times data, prefix and an allowance of 2 *
        // (alignment - 1) bytes per buffer, which is 0 for an alignment of 1. The count is widened
        // first so that the product is computed in 64 bits.
        EXPECT_LE(LONGLONG(props.cBuffers) * (props.cbBuffer + props.cbPrefix + 2 * (props.cbAlign - 1)),
                  CVeloTransformFilter::kMaxOutputCommit);
        EXPECT_EQ(0, props.cbBuffer % 2) << "whole 16-bit values";
        ASSERT_EQ(S_OK, chain.Pause());
        // Shows that the reduced buffers are usable and not merely accepted: one small sample has
        // to arrive whole, in a single piece.
        ForeignSamples foreign(16);
        EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({1, 2, 3, 4}).Get()));
        ASSERT_EQ(1u, chain.sink->Samples().size());
        EXPECT_EQ(Inverted({1, 2, 3, 4}), chain.sink->Samples()[0].data);
        chain.Stop();
    }
}

// A sample that began before a flush and fails after the flush has ended
// (upstream seeks while the filter works on it) does not fail the stream
// after the seek: the end of the flush waits for the sample in progress.
TEST_F(TransformTest, AFailureOfASampleFromBeforeAFlushDoesNotOutliveTheFlush)
{
    Chain chain({}, FailingTransform(1), {}, Unscripted(16));
    // Declared outside the callback because it can be joined only after Receive has returned. The
    // flush waits for the sample in progress, so joining inside the callback would block both
    // threads.
    std::thread flusher;
    const Velotra::UniqueHandle flushed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Runs inside the second sample's Transform, just before it fails. That places the flush
    // between the start of the sample and its failure.
    chain.transform->Options().beforeFailing = [&] {
        // The flush comes from another thread, as from an upstream that seeks while its sample is
        // still being worked on.
        flusher = std::thread([&] {
            chain.In()->BeginFlush();
            chain.In()->EndFlush();
            SetEvent(flushed.Get());
        });
        // Long enough for a flush that does not wait for this sample to end.
        WaitForSingleObject(flushed.Get(), 1000);
    };
    ASSERT_EQ(S_OK, chain.ConnectInGraph());
    ASSERT_EQ(S_OK, chain.Pause());
    ForeignSamples foreign(16);
    EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({1, 2}).Get()));
    // The sample reports its own failure even though a flush began meanwhile. EndFlush finishes
    // after that and clears the failed state, so the next sample is accepted.
    EXPECT_EQ(E_UNEXPECTED, chain.In()->Receive(foreign.Make({3, 4}).Get()));
    flusher.join();
    EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({5, 6}).Get())) << "the stream after the seek";
    EXPECT_EQ(std::vector<long>{EC_ERRORABORT}, chain.graph.Events());
    chain.Stop();
}

// After a failure of the filter's own step, a source that keeps pushing
// gets that failure for every sample and the graph one abort, until Stop.
TEST_F(TransformTest, AFailedTransformIsReportedOnceAndRefusesSamplesUntilStop)
{
    Chain chain({}, FailingTransform(1), {}, Unscripted(16));
    ASSERT_EQ(S_OK, chain.ConnectInGraph());
    ForeignSamples foreign(16);
    ASSERT_EQ(S_OK, chain.Pause());
    EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({1, 2}).Get()));
    // The first of the five reaches Transform as call number 1 and fails there. The other four get
    // the stored failure without a call, which leaves the count at 2 with the good sample before
    // them.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(E_UNEXPECTED, chain.In()->Receive(foreign.Make({1, 2}).Get())) << "sample " << i;
    EXPECT_EQ(2, chain.transform->TransformCount()) << "no Transform once the stream failed";
    EXPECT_EQ(std::vector<long>{EC_ERRORABORT}, chain.graph.Events());

    // Stopping clears the failure just as a flush does.
    chain.Stop();
    ASSERT_EQ(S_OK, chain.Pause());
    EXPECT_EQ(S_OK, chain.In()->Receive(foreign.Make({1, 2}).Get()));
    // One sample from before the failure and one from after the restart.
    EXPECT_EQ(2u, chain.sink->Samples().size());
    chain.Stop();
}

// A type change a sample carries applies from that sample on; when the
// sample fails before anything of the new type went downstream, the change
// is undone.
TEST_F(TransformTest, ATypeChangeHoldsOnlyWhenItsSampleGoesThrough)
{
    // -1 lets both samples through; 1 fails the second one, which is the sample that carries the
    // type change.
    for (const LONG failingTransform : {-1L, 1L})
    {
        SCOPED_TRACE(failingTransform < 0 ? "sample delivered" : "sample failed");
        TestScript script = {Bytes({1, 2}), Bytes({3, 4})};
        script[1].mediaType = std::make_shared<CMediaType>(AudioType(8));
        Chain chain(script, FailingTransform(failingTransform));
        ASSERT_EQ(S_OK, chain.ConnectInput());
        ASSERT_EQ(S_OK, chain.ConnectOutput());
        ASSERT_EQ(S_OK, chain.Pause());
        // The source is done in both cases, whereas in the failing one the second sample does not
        // get to the sink.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(chain.source->Pin()->DoneEvent(), kTestWaitMs));
        EXPECT_EQ(failingTransform < 0 ? S_OK : E_UNEXPECTED, chain.source->Pin()->DeliverResults().back());
        // Two types are kept apart: StreamType follows the changes that samples carry,
        // CurrentMediaType stays what the connection agreed on.
        EXPECT_TRUE(chain.In()->StreamType() == (failingTransform < 0 ? AudioType(8) : AudioType()));
        EXPECT_TRUE(chain.In()->CurrentMediaType() == AudioType()) << "the connection type stays";
    }
}

TEST_F(TransformTest, QueryAcceptSeesAWholeOutputTypeWhileASampleChangesIt)
{
    auto* checking = new CTypeCheckingTransform;
    Chain chain(Velotra::Adopt(static_cast<CTestTransformFilter*>(checking)));
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    // The two types differ in length, rate and padding, so a type caught between them matches
    // neither.
    const CMediaType types[] = {AudioType(16, 1000), CTypeCheckingTransform::LongType()};

    // The streaming thread's type changes against a neighbour's QueryAccept.
    std::atomic<bool> done{false};
    std::thread streaming([&] {
        for (int i = 0; !done.load(); ++i)
        {
            // The type is changed under the streaming lock, as happens within a running stream.
            // The querying thread below does not take that lock, so the filter has to protect the
            // output type by other means.
            CAutoLock lock(checking->StreamingLock());
            chain.Out()->ChangeStreamType(types[i % 2]);
        }
    });
    constexpr int kQueries = 100000;
    const CMediaType input = AudioType();
    int accepted = 0;
    // The input type asked about stays the same; what varies is the output type that
    // CheckTransform is shown along with it. Each query has to be accepted, whichever of the two
    // types is current.
    for (int i = 0; i < kQueries; ++i)
        accepted += chain.In()->QueryAccept(&input) == S_OK;
    // Set before the join, since the streaming loop ends only when it sees this flag.
    done.store(true);
    streaming.join();
    EXPECT_EQ(kQueries, accepted);
    EXPECT_EQ(0, checking->torn.load()) << "of " << kQueries << " checks, against the output type being replaced";
}

TEST_F(TransformTest, OutputBuffersAreSizedFromTheInputAllocator)
{
    struct Case
    {
        const char* name;
        ALLOCATOR_PROPERTIES cut;
        HRESULT expected;
    };
    const Case cases[] = {
        {"as asked", {0, 0, 0, 0}, S_OK},
        {"fewer buffers", {1, 0, 0, 0}, E_FAIL},
        {"smaller buffers", {0, 1, 0, 0}, E_FAIL},
        {"smaller alignment", {0, 0, 1, 0}, E_FAIL},
    };
    TestTransformOptions options;
    // Halves the size from input to output here: 4096 bytes upstream need 2048 downstream.
    options.bytesPerSample = 2;
    TestSourceOptions sourceOptions;
    sourceOptions.bufferSize = 4096;
    Chain chain({}, options, {}, sourceOptions);
    for (const auto& c : cases)
    {
        CStingyAllocator allocator(c.cut);
        // Filled anew for each case, because DecideBufferSize gets a pointer through which it can
        // change the request. DecideBufferSize is called directly, with no pin connected, which is
        // why no upstream size is known.
        ALLOCATOR_PROPERTIES request{3, 100, 4, 0};
        // A grant below the request in any of the three fields is an error even though
        // SetProperties itself returned S_OK.
        EXPECT_EQ(c.expected, chain.transform->DecideBufferSize(&allocator, &request)) << c.name;
        EXPECT_EQ(CVeloTransformFilter::kDefaultOutputBuffer, allocator.requested.cbBuffer)
            << c.name << ": no input allocator, the default";
    }
    CStingyAllocator allocator({});
    // A downstream without wishes: the count is raised from 0 to 1, as an allocator without
    // buffers could deliver nothing.
    ALLOCATOR_PROPERTIES empty{0, 0, 0, 0};
    EXPECT_EQ(S_OK, chain.transform->DecideBufferSize(&allocator, &empty));
    EXPECT_EQ(1, allocator.requested.cBuffers);
    EXPECT_EQ(CVeloTransformFilter::kDefaultOutputBuffer, allocator.requested.cbBuffer);
    ALLOCATOR_PROPERTIES larger{1, 200000, 1, 0};
    EXPECT_EQ(S_OK, chain.transform->DecideBufferSize(&allocator, &larger));
    EXPECT_EQ(200000, allocator.requested.cbBuffer) << "downstream asked for more than the default";

    ASSERT_EQ(S_OK, chain.ConnectInput());
    ALLOCATOR_PROPERTIES request{3, 100, 4, 0};
    EXPECT_EQ(S_OK, chain.transform->DecideBufferSize(&allocator, &request));
    // 4096 / 2 = 2048, which is more than the 100 bytes downstream asked for. The count of 3 and
    // the alignment of 4 are taken over from the request.
    EXPECT_EQ(2048, allocator.requested.cbBuffer);
    EXPECT_EQ(3, allocator.requested.cBuffers);
    EXPECT_EQ(4, allocator.requested.cbAlign);

    // A pass-through neighbour upstream notifies an allocator still at 0
    // buffers of 0 bytes: not 1-byte buffers, but the default.
    ComPtr<IMemAllocator> unsized;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&unsized)));
    ASSERT_EQ(S_OK, chain.In()->NotifyAllocator(unsized.Get(), FALSE));
    request = {3, 100, 4, 0};
    EXPECT_EQ(S_OK, chain.transform->DecideBufferSize(&allocator, &request));
    EXPECT_EQ(CVeloTransformFilter::kDefaultOutputBuffer, allocator.requested.cbBuffer);
}

TEST_F(TransformTest, AllocatorRequirementsComeFromDownstream)
{
    TestTransformOptions options;
    options.bytesPerSample = 2;
    TestSinkOptions sinkOptions;
    sinkOptions.hasRequirements = true;
    sinkOptions.requirements = {4, 1000, 8, 16};
    Chain chain({}, options, sinkOptions);
    ALLOCATOR_PROPERTIES props{};
    // Before the output is connected there is no one to ask, so the pin states no requirements.
    EXPECT_EQ(E_NOTIMPL, chain.In()->GetAllocatorRequirements(&props));
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ASSERT_EQ(S_OK, chain.ConnectOutput());
    EXPECT_EQ(S_OK, chain.In()->GetAllocatorRequirements(&props));
    // The sink's 1000 bytes are converted to the input's side: 1000 * 2 = 2000. Count, alignment
    // and prefix concern the output's own buffers, so they are not passed upstream although the
    // sink set all three.
    EXPECT_EQ(2000, props.cbBuffer);
    EXPECT_EQ(0, props.cBuffers);
    EXPECT_EQ(0, props.cbAlign);
    EXPECT_EQ(0, props.cbPrefix);
}

TEST_F(TransformTest, ANewInputAllocatorOfAnotherSizeAsksForOneReconnection)
{
    TestSourceOptions sourceOptions;
    sourceOptions.bufferSize = 512;
    Chain chain({}, {}, {}, sourceOptions);
    ASSERT_EQ(S_OK, chain.ConnectInGraph());

    // Another allocator object of the same size: what counts is whether the output's buffers still
    // suit the size, not which object supplies it.
    ComPtr<IMemAllocator> same;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&same)));
    ALLOCATOR_PROPERTIES props{1, 512, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    same->SetProperties(&props, &actual);
    EXPECT_EQ(S_OK, chain.In()->NotifyAllocator(same.Get(), FALSE));
    EXPECT_TRUE(chain.graph.Requests().empty());

    ComPtr<IMemAllocator> larger;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&larger)));
    props.cbBuffer = 1024;
    larger->SetProperties(&props, &actual);
    EXPECT_EQ(S_OK, chain.In()->NotifyAllocator(larger.Get(), FALSE));
    // The repeated notification must not add a second request.
    EXPECT_EQ(S_OK, chain.In()->NotifyAllocator(larger.Get(), FALSE));
    ASSERT_EQ(1u, chain.graph.Requests().size()) << "the output's mark holds until it connects again";
    // The output is the pin to connect again, since its buffers were sized from the old input
    // allocator.
    EXPECT_EQ(static_cast<IPin*>(chain.Out()), chain.graph.Requests()[0].pin);
}

TEST_F(TransformTest, QualityMessagesGoUpstream)
{
    Chain chain;
    // A famine at 500, where 1000 stands for the normal rate.
    Quality quality{Famine, 500, 0, 0};
    EXPECT_EQ(VFW_E_NOT_FOUND, chain.Out()->Notify(nullptr, quality)) << "nobody upstream";
    ASSERT_EQ(S_OK, chain.ConnectInput());
    // The upstream pin's own answer: the kit's output pin does not take them.
    EXPECT_EQ(E_NOTIMPL, chain.Out()->Notify(nullptr, quality));
    CRecordingQualitySink qualitySink;
    // A sink set on the input pin takes precedence over the connected upstream pin.
    chain.In()->SetSink(&qualitySink);
    EXPECT_EQ(S_OK, chain.Out()->Notify(nullptr, quality));
    EXPECT_EQ(500, qualitySink.proportion);
    // The caller passed no sender, and the message still arrives with the transform as its sender.
    EXPECT_EQ(static_cast<IBaseFilter*>(chain.transform.Get()), qualitySink.sender);
    // The quality sink is destroyed before the chain, so the pin has to let go of it first.
    chain.In()->SetSink(nullptr);
}

TEST_F(TransformTest, SeekingGoesThroughThePassThroughToTheSource)
{
    TestSourceOptions sourceOptions;
    sourceOptions.seeking = true;
    sourceOptions.duration = 123456;
    Chain chain({}, {}, {}, sourceOptions);
    ASSERT_EQ(S_OK, chain.ConnectInput());
    ComPtr<IMediaSeeking> first;
    ComPtr<IMediaSeeking> second;
    // Seeking is asked of the output pin, where a renderer would look for it. The duration of
    // 123456 is known only to the source, so getting it back shows that the call went all the way
    // through the transform.
    ASSERT_EQ(S_OK, chain.Out()->QueryInterface(IID_PPV_ARGS(&first)));
    ASSERT_EQ(S_OK, chain.Out()->QueryInterface(IID_PPV_ARGS(&second)));
    EXPECT_EQ(first.Get(), second.Get()) << "one pass-through object";
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, first->GetDuration(&duration));
    EXPECT_EQ(123456, duration);
    ComPtr<IMediaPosition> position;
    EXPECT_EQ(S_OK, chain.Out()->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(position.GetAddressOf())));
    ComPtr<IPin> pin;
    // Under aggregation the inner object answers for interfaces it does not have itself through
    // its outer object. IPin therefore leads back to the output pin.
    EXPECT_EQ(S_OK, first.As(&pin)) << "the pass-through is aggregated by the pin";
    EXPECT_EQ(static_cast<IPin*>(chain.Out()), pin.Get());
}
