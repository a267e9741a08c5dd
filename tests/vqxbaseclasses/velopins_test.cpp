// The framework pins connected directly (no graph manager): connection,
// allocators, the streaming gate, flushing, reconnection requests and the
// IVqxPin settings.
#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <wrl/client.h>
#include <gtest/gtest.h>

#include "callsatonce.h"
#include "foreignfilter.h"
#include "frameworktest.h"
#include "recordinggraph.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "adopt.h"
#include "watchedfilter.h"

using Microsoft::WRL::ComPtr;

namespace
{
using PinTest = ComponentTest;
using Messages = std::vector<std::pair<UINT, LPARAM>>;

// The script is taken by value and moved into the filter, so callers may pass a temporary. The
// defaults give a source with nothing to send.
ComPtr<CTestSourceFilter> NewSource(TestSourceOptions options = {}, TestScript script = {})
{
    return Velotra::Adopt(new CTestSourceFilter(AudioType(), std::move(script), options));
}

ComPtr<CTestSinkFilter> NewSink(TestSinkOptions options = {})
{
    return Velotra::Adopt(new CTestSinkFilter(std::move(options)));
}

// Breaks a connection made directly between two pins.
void Disconnect(IPin* output, IPin* input)
{
    // Each call undoes one pin's half of the connection. Without a graph manager nobody tells the
    // other pin, so both are needed.
    output->Disconnect();
    input->Disconnect();
}

// Comes back empty when the pin has no description, so callers can compare with nullptr.
ComPtr<IVqxStreamDescription> DescriptionOf(IVqxPin* pin)
{
    ComPtr<IVqxStreamDescription> description;
    pin->GetStreamDescription(&description);
    return description;
}

// The start value matches no demand the tests set, so a call that succeeds without writing is
// caught as well.
ULONG DemandOf(IVqxPin* pin)
{
    ULONG demand = 12345;
    EXPECT_EQ(S_OK, pin->GetDemand(&demand));
    return demand;
}

// What a call below returns when the pin's answer is wrong beyond its HRESULT.
constexpr HRESULT kWrongAnswer = static_cast<HRESULT>(0xA0430001);

// One call of the pin's interfaces and its result.
using PinCall = std::pair<const char*, std::function<HRESULT(IPin*)>>;

// On failure the result is empty, and the callers below use it unchecked, so the interface must be
// one the pin has. The returned pointer gives its reference back at the end of the calling
// statement and leaves the pin's count as it was.
template <class TInterface>
ComPtr<TInterface> As(IPin* pin)
{
    ComPtr<TInterface> answer;
    EXPECT_EQ(S_OK, pin->QueryInterface(__uuidof(TInterface), reinterpret_cast<void**>(answer.GetAddressOf())));
    return answer;
}

// Every operation of IPin, IQualityControl, IVqxPin and, on an input pin,
// IMemInputPin. peer is a pin of the other direction to connect with.
std::vector<PinCall> EveryPinCall(PIN_DIRECTION direction, IPin* peer)
{
    // The calls run in this order on a pin, and each meets the state the earlier ones left, so two
    // pins can be compared just when both go through the whole list. Every call gives back what it
    // received, otherwise the final count of the held pin would be wrong. peer is kept as a plain
    // pointer and must outlive the list.
    std::vector<PinCall> calls = {
        {"QueryPinInfo",
         [](IPin* pin) {
             PIN_INFO info{};
             const HRESULT hr = pin->QueryPinInfo(&info);
             if (info.pFilter == nullptr)
                 return kWrongAnswer;
             // QueryPinInfo adds a reference on the filter; kept, it would hold the filter past
             // its pin's last release.
             info.pFilter->Release();
             return hr;
         }},
        {"QueryId",
         [](IPin* pin) {
             LPWSTR id = nullptr;
             const HRESULT hr = pin->QueryId(&id);
             // Compared before the string is freed, and with null tested first because a
             // std::wstring cannot be built from null.
             const bool first = id != nullptr && std::wstring(id) == L"1";
             CoTaskMemFree(id);
             return first ? hr : kWrongAnswer;
         }},
        {"QueryDirection",
         [](IPin* pin) {
             PIN_DIRECTION dir;
             return pin->QueryDirection(&dir);
         }},
        {"ConnectedTo",
         [](IPin* pin) {
             ComPtr<IPin> connected;
             return pin->ConnectedTo(&connected);
         }},
        {"ConnectionMediaType",
         [](IPin* pin) {
             // Zeroed, so that FreeMediaType finds nothing to free if the call fails without
             // writing.
             AM_MEDIA_TYPE mt{};
             const HRESULT hr = pin->ConnectionMediaType(&mt);
             FreeMediaType(mt);
             return hr;
         }},
        {"QueryAccept",
         [](IPin* pin) {
             const CMediaType type = AudioType();
             return pin->QueryAccept(&type);
         }},
        {"EnumMediaTypes",
         [](IPin* pin) {
             ComPtr<IEnumMediaTypes> types;
             HRESULT hr = pin->EnumMediaTypes(&types);
             AM_MEDIA_TYPE* mt = nullptr;
             // Next is tried just when there is an enumerator, and S_OK means that one type was
             // handed over, which the caller must free together with its format block.
             if (SUCCEEDED(hr) && types->Next(1, &mt, nullptr) == S_OK)
                 DeleteMediaType(mt);
             return hr;
         }},
        {"QueryInternalConnections",
         [](IPin* pin) {
             ULONG count = 0;
             // With a null array and a count of 0 the caller has no room for pins and asks for
             // their number alone.
             return pin->QueryInternalConnections(nullptr, &count);
         }},
        {"EndOfStream", [](IPin* pin) { return pin->EndOfStream(); }},
        {"BeginFlush", [](IPin* pin) { return pin->BeginFlush(); }},
        {"EndFlush", [](IPin* pin) { return pin->EndFlush(); }},
        {"NewSegment", [](IPin* pin) { return pin->NewSegment(0, 10, 1.0); }},
        {"Connect and Disconnect",
         [direction, peer](IPin* pin) {
             // Connect is called on the output pin, so the roles are sorted out first, whichever
             // side is under test.
             IPin* output = direction == PINDIR_OUTPUT ? pin : peer;
             IPin* input = direction == PINDIR_OUTPUT ? peer : pin;
             const HRESULT hr = output->Connect(input, nullptr);
             if (FAILED(hr))
                 return hr;
             // The answer of the pin under test is the result. The peer is disconnected too,
             // because the same peer serves the control pin and the held pin in turn. The
             // Disconnect entry that follows then meets an unconnected pin.
             const HRESULT hrPin = pin->Disconnect();
             peer->Disconnect();
             return hrPin;
         }},
        {"Disconnect", [](IPin* pin) { return pin->Disconnect(); }},
        {"Notify", [](IPin* pin) { return As<IQualityControl>(pin)->Notify(nullptr, Quality{}); }},
        {"SetSink", [](IPin* pin) { return As<IQualityControl>(pin)->SetSink(nullptr); }},
        {"GetStreamDescription",
         [](IPin* pin) {
             ComPtr<IVqxStreamDescription> description;
             return As<IVqxPin>(pin)->GetStreamDescription(&description);
         }},
        {"SetStreamDescription", [](IPin* pin) { return As<IVqxPin>(pin)->SetStreamDescription(nullptr); }},
        {"PropagateStreamDescription", [](IPin* pin) { return As<IVqxPin>(pin)->PropagateStreamDescription(); }},
        {"GetDescriptionExtension1",
         [](IPin* pin) {
             ComPtr<IUnknown> extension;
             return As<IVqxPin>(pin)->GetDescriptionExtension1(&extension);
         }},
        {"ApplyDescriptionExtension1", [](IPin* pin) { return As<IVqxPin>(pin)->ApplyDescriptionExtension1(7); }},
        {"GetDescriptionExtension2",
         [](IPin* pin) {
             ComPtr<IUnknown> extension;
             return As<IVqxPin>(pin)->GetDescriptionExtension2(&extension);
         }},
        {"ApplyDescriptionExtension2", [](IPin* pin) { return As<IVqxPin>(pin)->ApplyDescriptionExtension2(7); }},
        {"GetStreamEnabled",
         [](IPin* pin) {
             BOOL enabled = FALSE;
             return As<IVqxPin>(pin)->GetStreamEnabled(&enabled);
         }},
        {"SetStreamEnabled", [](IPin* pin) { return As<IVqxPin>(pin)->SetStreamEnabled(TRUE); }},
        {"PropagateStreamEnabled", [](IPin* pin) { return As<IVqxPin>(pin)->PropagateStreamEnabled(); }},
        {"GetDemand",
         [](IPin* pin) {
             ULONG demand = 0;
             return As<IVqxPin>(pin)->GetDemand(&demand);
         }},
        {"SetDemand", [](IPin* pin) { return As<IVqxPin>(pin)->SetDemand(3); }},
        {"PropagateDemand", [](IPin* pin) { return As<IVqxPin>(pin)->PropagateDemand(); }},
    };
    // Output pins have no IMemInputPin, and As would report a failure for them.
    if (direction == PINDIR_INPUT)
    {
        const std::vector<PinCall> memInput = {
            {"GetAllocator",
             [](IPin* pin) {
                 ComPtr<IMemAllocator> allocator;
                 return As<IMemInputPin>(pin)->GetAllocator(&allocator);
             }},
            {"NotifyAllocator",
             [](IPin* pin) {
                 ComPtr<IMemAllocator> allocator;
                 // Offers the pin its own allocator, since a null one would be refused before
                 // anything else is tried.
                 As<IMemInputPin>(pin)->GetAllocator(&allocator);
                 return As<IMemInputPin>(pin)->NotifyAllocator(allocator.Get(), FALSE);
             }},
            {"GetAllocatorRequirements",
             [](IPin* pin) {
                 ALLOCATOR_PROPERTIES props{};
                 return As<IMemInputPin>(pin)->GetAllocatorRequirements(&props);
             }},
            {"Receive and ReceiveMultiple",
             [](IPin* pin) {
                 const ComPtr<IMemInputPin> memInput = As<IMemInputPin>(pin);
                 ComPtr<IMemAllocator> allocator;
                 memInput->GetAllocator(&allocator);
                 // One buffer of 16 bytes, alignment 1, no prefix. The size has to be set before
                 // Commit, and GetBuffer needs a committed allocator.
                 ALLOCATOR_PROPERTIES request{1, 16, 1, 0};
                 ALLOCATOR_PROPERTIES actual{};
                 allocator->SetProperties(&request, &actual);
                 allocator->Commit();
                 ComPtr<IMediaSample> sample;
                 HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
                 if (SUCCEEDED(hr))
                     hr = memInput->Receive(sample.Get());
                 // Starts at a value no call with one sample can report, so a count that is not
                 // written is noticed.
                 long processed = 99;
                 IMediaSample* samples[] = {sample.Get()};
                 const HRESULT hrMultiple = memInput->ReceiveMultiple(samples, 1, &processed);
                 // Returned before Decommit, so that the allocator has no buffer outstanding when
                 // the call ends.
                 sample.Reset();
                 allocator->Decommit();
                 // The filter is stopped, so the sample is refused. Receive and ReceiveMultiple
                 // must refuse with the same HRESULT, and the second must report 0 samples
                 // processed.
                 return hr == hrMultiple && processed == 0 ? hr : kWrongAnswer;
             }},
            {"ReceiveCanBlock", [](IPin* pin) { return As<IMemInputPin>(pin)->ReceiveCanBlock(); }},
        };
        calls.insert(calls.end(), memInput.begin(), memInput.end());
    }
    return calls;
}

// Runs every call on a pin whose filter the test holds and on a pin whose
// filter the test has released: both answer alike, and the released filter
// lives exactly as long as its pin is held.
template <class TFilter, class TMakePin, class... Args>
void CheckHeldPinAfterItsFiltersRelease(PIN_DIRECTION direction, IPin* peer, TMakePin pinOf, const Args&... args)
{
    // The flags are declared before the filters that report to them, so they outlive them.
    bool heldGone = false;
    bool controlGone = false;
    // Built from the same arguments as the filter under test, so a difference in the answers can
    // come just from the missing filter reference.
    auto control = Velotra::Adopt(new CWatched<TFilter>(&controlGone, args...));
    ComPtr<IPin> held;
    {
        // The filter's single outside reference ends with this block; from then on the pin alone
        // keeps it.
        auto filter = Velotra::Adopt(new CWatched<TFilter>(&heldGone, args...));
        held = pinOf(filter.Get());
    }
    // Fatal, because every further call would go into a destroyed filter.
    ASSERT_FALSE(heldGone) << "the filter went with its last release while a caller holds its pin";

    for (const auto& [name, call] : EveryPinCall(direction, peer))
    {
        // The control answers first, and its result is what the held pin must give. The peer is
        // the same for both, so each call has to leave it as it found it.
        const HRESULT expected = call(pinOf(control.Get()));
        EXPECT_EQ(expected, call(held.Get())) << name;
        // Two pins that are wrong in the same way would pass the comparison above.
        EXPECT_NE(kWrongAnswer, expected) << name;
    }
    {
        // The filter reference taken here must be gone before the last release of the pin, or the
        // filter would outlive it.
        PIN_INFO info{};
        ASSERT_EQ(S_OK, held->QueryPinInfo(&info));
        const ComPtr<IBaseFilter> filter = Velotra::Adopt(info.pFilter);
        ASSERT_NE(nullptr, filter.Get());
        ComPtr<IPin> found;
        EXPECT_EQ(S_OK, filter->FindPin(L"1", &found));
        EXPECT_EQ(held.Get(), found.Get()) << "the pin's filter is its own, alive";
    }
    EXPECT_FALSE(heldGone);
    // Detach gives up the pointer without releasing it, so the one Release here is the last and
    // its return value can be read.
    EXPECT_EQ(0u, held.Detach()->Release()) << "the last release says that the pin is gone";
    EXPECT_TRUE(heldGone) << "the pin's last release takes the filter with it";
    control.Reset();
    EXPECT_TRUE(controlGone);
}
} // namespace

// Checks three things: the interfaces a pin answers, its single COM identity, and how references
// on a pin and on its filter are tied together.
TEST_F(PinTest, PinsAreTheirOwnObjectsWithTheirOwnCount)
{
    auto sink = NewSink();
    CTestSinkPin* pin = sink->Pin();
    const IID answered[] = {IID_IVqxObject, IID_IVqxPin, IID_IMemInputPin, IID_IPin, IID_IQualityControl, IID_IUnknown};
    for (const IID& iid : answered)
    {
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(S_OK, pin->QueryInterface(iid, reinterpret_cast<void**>(unknown.GetAddressOf())));
    }
    {
        ComPtr<IUnknown> identity;
        ComPtr<IUnknown> object;
        pin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.GetAddressOf()));
        pin->QueryInterface(IID_IVqxObject, reinterpret_cast<void**>(object.GetAddressOf()));
        // COM tells objects apart by the pointer returned for IUnknown, so equality here means
        // that IVqxObject is that same pointer and not another base of the pin.
        EXPECT_EQ(identity.Get(), object.Get()) << "IVqxObject is the pin's own identity";
    }
    EXPECT_EQ(E_POINTER, pin->QueryInterface(IID_IPin, nullptr));

    // The pin counts itself; a caller's reference on it also holds the filter,
    // the collection's does not.
    const auto countOf = [](IUnknown* object) {
        // Release returns the count after its own decrement, so the pair gives the current count
        // and leaves it unchanged.
        object->AddRef();
        return object->Release();
    };
    IUnknown* filter = static_cast<IBaseFilter*>(sink.Get());
    const ULONG filterAlone = countOf(filter);
    ComPtr<IPin> held = pin;
    EXPECT_EQ(3u, pin->AddRef()) << "the collection's, the test's and this one";
    // Gives the extra reference back, so that held is the one outside reference when the filter is
    // counted.
    pin->Release();
    // Two references are on the pin, the collection's and held, yet the filter's count rises by
    // one: the collection's must not count, or filter and pin would keep each other alive.
    EXPECT_EQ(filterAlone + 1, countOf(filter));
    held.Reset();
    EXPECT_EQ(filterAlone, countOf(filter));

    auto source = NewSource();
    ComPtr<IUnknown> memInput;
    EXPECT_EQ(E_NOINTERFACE,
              source->Pin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(memInput.GetAddressOf())));
    // GetAddressOf does not release what the pointer holds; it can be used again here because the
    // refused query left it empty.
    EXPECT_EQ(S_OK, source->Pin()->QueryInterface(IID_IVqxObject, reinterpret_cast<void**>(memInput.GetAddressOf())));
}

TEST_F(PinTest, AHeldInputPinKeepsItsFilterAliveAndAnswersEveryCall)
{
    // The peer must stay alive through the whole check, which keeps just a plain pointer to its
    // pin.
    auto source = NewSource();
    CheckHeldPinAfterItsFiltersRelease<CTestSinkFilter>(PINDIR_INPUT, source->Pin(),
                                                        [](CTestSinkFilter* sink) { return sink->Pin(); });
}

TEST_F(PinTest, AHeldOutputPinKeepsItsFilterAliveAndAnswersEveryCall)
{
    // The type and the empty script are handed to both filters, so control and held source start
    // alike.
    auto sink = NewSink();
    CheckHeldPinAfterItsFiltersRelease<CTestSourceFilter>(
        PINDIR_OUTPUT, sink->Pin(), [](CTestSourceFilter* source) { return source->Pin(); }, AudioType(), TestScript{});
}

TEST_F(PinTest, InputPinPullsTheUpstreamSettingsWhenConnected)
{
    struct Case
    {
        const char* name;
        // False makes the source's pin act as a foreign one, which the sink cannot ask for
        // settings.
        bool upstreamVqxPin;
        BOOL upstreamEnabled;
        BOOL expectedEnabled;
        bool expectDescription;
    };
    // The third row shows the fallback: the source is disabled but cannot be asked, so the sink
    // enables itself and has no description.
    const Case cases[] = {
        {"framework upstream, enabled", true, TRUE, TRUE, true},
        {"framework upstream, disabled", true, FALSE, FALSE, true},
        {"foreign upstream pin", false, FALSE, TRUE, false},
    };
    for (const auto& c : cases)
    {
        TestSourceOptions options;
        options.vqxPin = c.upstreamVqxPin;
        auto source = NewSource(options);
        // Set before connecting, so the value has to arrive through the connection and not through
        // a later push.
        source->Pin()->SetStreamEnabled(c.upstreamEnabled);
        auto sink = NewSink();
        EXPECT_FALSE(sink->Pin()->IsStreamEnabled()) << "disabled until connected";

        ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr)) << c.name;
        EXPECT_EQ(c.expectedEnabled, sink->Pin()->IsStreamEnabled()) << c.name;
        const ComPtr<IVqxStreamDescription> description = DescriptionOf(sink->Pin());
        if (c.expectDescription)
            EXPECT_EQ(source->Pin()->Description(), description.Get()) << c.name;
        else
            EXPECT_EQ(nullptr, description.Get()) << c.name;
        // The allocator is agreed through the standard interface, so a foreign upstream pin makes
        // no difference to it.
        EXPECT_NE(nullptr, sink->Pin()->Allocator()) << c.name;
        Disconnect(source->Pin(), sink->Pin());
        EXPECT_FALSE(sink->Pin()->HasDescription()) << c.name << ": dropped with the connection";
    }
}

// CheckStreaming looks at the filter's state before the flag. Stopped gives an error although the
// flag is FALSE as well; paused with the flag FALSE gives S_FALSE; paused and enabled gives S_OK.
TEST_F(PinTest, InputPinStreamingGate)
{
    auto sink = NewSink();
    CTestSinkPin* pin = sink->Pin();
    EXPECT_EQ(VFW_E_WRONG_STATE, pin->CheckStreaming());
    ASSERT_EQ(S_OK, sink->Pause());
    EXPECT_EQ(S_FALSE, pin->CheckStreaming()) << "the flag starts FALSE";
    pin->SetStreamEnabled(TRUE);
    EXPECT_EQ(S_OK, pin->CheckStreaming());
    EXPECT_EQ(S_OK, pin->BeginFlush());
    EXPECT_EQ(S_OK, pin->CheckStreaming()) << "a flush alone does not refuse";
    EXPECT_EQ(S_OK, pin->EndFlush());

    // SetMediaType and BreakConnect only while stopped.
    const CMediaType before = pin->CurrentMediaType();
    const CMediaType other = AudioType(8);
    EXPECT_EQ(E_FAIL, pin->SetMediaType(&other));
    EXPECT_TRUE(before == pin->CurrentMediaType());
    // Refused because of the state: the filter is still paused here.
    EXPECT_EQ(E_FAIL, pin->BreakConnect());
    sink->Stop();
}

// The mark is a flag and not a counter: two BeginFlush calls are undone by one EndFlush, and an
// EndFlush without a begin succeeds and changes nothing.
TEST_F(PinTest, InputPinFlushMarks)
{
    auto sink = NewSink();
    CTestSinkPin* pin = sink->Pin();
    EXPECT_EQ(S_OK, pin->EndFlush());
    EXPECT_FALSE(pin->IsFlushing());
    EXPECT_EQ(S_OK, pin->BeginFlush());
    EXPECT_EQ(S_OK, pin->BeginFlush());
    EXPECT_TRUE(pin->IsFlushing());
    EXPECT_EQ(S_OK, pin->EndFlush());
    EXPECT_FALSE(pin->IsFlushing());
}

TEST_F(PinTest, AllocatorsAreTheFrameworks)
{
    auto sink = NewSink();
    EXPECT_EQ(E_POINTER, sink->Pin()->GetAllocator(nullptr));
    ComPtr<IMemAllocator> first;
    ComPtr<IMemAllocator> second;
    ASSERT_EQ(S_OK, sink->Pin()->GetAllocator(&first));
    ASSERT_EQ(S_OK, sink->Pin()->GetAllocator(&second));
    // The pin keeps its allocator after the first request; a new one for each caller would leave
    // upstream and pin with different allocators.
    EXPECT_EQ(first.Get(), second.Get());
    ComPtr<IUnknown> marker;
    // The framework's allocators answer this interface, which is how they are told from others.
    EXPECT_EQ(S_OK, first->QueryInterface(IID_IVqxMemAllocator, reinterpret_cast<void**>(marker.GetAddressOf())));
    EXPECT_EQ(E_POINTER, sink->Pin()->NotifyAllocator(nullptr, FALSE));

    // An output pin refuses an allocator of another kind and brings its own.
    auto source = NewSource();
    auto foreign = Velotra::Adopt(new CForeignFilter(1, 0));
    ASSERT_EQ(S_OK, source->Pin()->Connect(foreign->Input(0), nullptr));
    ASSERT_NE(nullptr, source->Pin()->Allocator());
    // marker still holds the sink's allocator from above; ReleaseAndGetAddressOf lets it go first,
    // where GetAddressOf would overwrite it and leak the reference.
    EXPECT_EQ(S_OK, source->Pin()->Allocator()->QueryInterface(
                        IID_IVqxMemAllocator, reinterpret_cast<void**>(marker.ReleaseAndGetAddressOf())));
    Disconnect(source->Pin(), foreign->Input(0));
}

// The race lies in the first request, when the allocator does not exist yet. So each of the 40
// rounds uses a new pin and lets 8 threads ask together, which makes 320 answers.
TEST_F(PinTest, ThreadsAskingAFreshInputPinForItsAllocatorAllGetTheSameOne)
{
    constexpr int kPins = 40;
    constexpr int kThreads = 8;
    int answers = 0;
    int strays = 0;
    for (int round = 0; round < kPins; ++round)
    {
        auto sink = NewSink();
        // Sized before the threads start, and each thread writes its own element, so no lock is
        // needed. CallAtOnce joins the threads before it returns, so the loop below may read them.
        std::vector<ComPtr<IMemAllocator>> got(kThreads);
        CallAtOnce(kThreads, [&](int t) { sink->Pin()->GetAllocator(&got[t]); });
        for (const auto& allocator : got)
        {
            ++answers;
            // The comparison counts as 0 or 1. An answer left null is a stray too, as long as the
            // pin holds an allocator.
            strays += allocator.Get() != sink->Pin()->Allocator();
        }
    }
    // A stray is an allocator the pin does not hold: one created and lost.
    EXPECT_EQ(0, strays) << answers << " answers, " << strays << " not the pin's allocator";
}

// A filter sends its message with 1 when one of its pins connects and with 0 when it disconnects.
// Take empties the list, so each check sees just the messages since the one before.
TEST_F(PinTest, ConnectionNotifications)
{
    NotificationWindow window;
    auto source = NewSource();
    auto sink = NewSink();
    for (CVeloBaseFilter* filter :
         {static_cast<CVeloBaseFilter*>(source.Get()), static_cast<CVeloBaseFilter*>(sink.Get())})
    {
        filter->SetNotifyWindow(window.Handle());
        filter->SetConnectionMessage(kTestMessage);
    }
    // Setting the message reports the present state at once, one 0 from each filter.
    EXPECT_EQ((Messages{{kTestMessage, 0}, {kTestMessage, 0}}), window.Take());

    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));
    // The input hears of its allocator, then the output completes.
    EXPECT_EQ((Messages{{kTestMessage, 1}, {kTestMessage, 1}}), window.Take());
    Disconnect(source->Pin(), sink->Pin());
    EXPECT_EQ((Messages{{kTestMessage, 0}, {kTestMessage, 0}}), window.Take());
    // The second Disconnect has nothing to undo and says S_FALSE, but the message is still sent.
    EXPECT_EQ(S_FALSE, sink->Pin()->Disconnect());
    EXPECT_EQ(S_FALSE, source->Pin()->Disconnect());
    EXPECT_EQ((Messages{{kTestMessage, 0}, {kTestMessage, 0}}), window.Take()) << "also when not connected";
}

// The pending mark holds back repeated requests: the first goes to the graph, later ones succeed
// without reaching it until the mark is cleared. An input's mark is cleared by NotifyAllocator, an
// output's by Connect.
TEST_F(PinTest, ReconnectionReachesTheGraphOncePerPendingMark)
{
    // Declared before the filters, so it is destroyed after them and outlives their pointers to
    // it.
    CRecordingGraph graph;
    auto source = NewSource();
    auto sink = NewSink();
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));
    const CMediaType type = AudioType(16, 2000);

    // Outside a graph: E_NOINTERFACE, and the mark stays set.
    EXPECT_EQ(E_NOINTERFACE, sink->Pin()->RequestReconnect(&type));
    EXPECT_TRUE(sink->Pin()->IsReconnectPending());
    ComPtr<IMemAllocator> allocator;
    sink->Pin()->GetAllocator(&allocator);
    // Clears the mark the failed request left behind; otherwise the first request inside the graph
    // would be swallowed.
    sink->Pin()->NotifyAllocator(allocator.Get(), FALSE);

    sink->JoinFilterGraph(&graph, L"sink");
    source->JoinFilterGraph(&graph, L"source");
    EXPECT_EQ(S_OK, sink->Pin()->RequestReconnect(&type));
    EXPECT_EQ(S_OK, sink->Pin()->RequestReconnect(&type));
    // Two requests with the mark set by the first make one entry. The size check is fatal because
    // entry 0 is read next.
    ASSERT_EQ(1u, graph.Requests().size());
    EXPECT_EQ(static_cast<IPin*>(sink->Pin()), graph.Requests()[0].pin);
    EXPECT_TRUE(graph.Requests()[0].withType);
    sink->Pin()->NotifyAllocator(allocator.Get(), FALSE);
    EXPECT_EQ(S_OK, sink->Pin()->RequestReconnect(&type));
    EXPECT_EQ(2u, graph.Requests().size()) << "the allocator notification clears the mark";

    EXPECT_EQ(S_OK, source->Pin()->RequestReconnect(&type));
    // Held back although its type differs from the first request's: the mark does not look at the
    // type. Three entries are the input's two and the output's one.
    EXPECT_EQ(S_OK, source->Pin()->RequestReconnect(nullptr));
    EXPECT_EQ(3u, graph.Requests().size());
    Disconnect(source->Pin(), sink->Pin());
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));
    EXPECT_FALSE(source->Pin()->IsReconnectPending()) << "Connect clears the output's mark";
    EXPECT_EQ(S_OK, source->Pin()->RequestReconnect(&type));
    EXPECT_EQ(4u, graph.Requests().size());

    Disconnect(source->Pin(), sink->Pin());
    sink->JoinFilterGraph(nullptr, nullptr);
    source->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(PinTest, UpstreamCheckLooksThroughForeignFilters)
{
    // One foreign input: accepted, whatever is upstream of it.
    {
        auto foreign = Velotra::Adopt(new CForeignFilter(1, 1));
        auto sink = NewSink();
        // Accepted although the foreign input is not connected to anything.
        EXPECT_EQ(S_OK, sink->Pin()->CheckUpstreamConnection(foreign->Output(0)));
    }
    // Two foreign inputs: judged by the second input's upstream side.
    auto foreign = Velotra::Adopt(new CForeignFilter(2, 1));
    auto sink = NewSink();
    auto source = NewSource();
    auto source2 = NewSource();
    // Neither input is connected, and the refusal comes from the second one.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, sink->Pin()->CheckUpstreamConnection(foreign->Output(0)));
    ASSERT_EQ(S_OK, source->Pin()->Connect(foreign->Input(0), nullptr));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, sink->Pin()->CheckUpstreamConnection(foreign->Output(0)))
        << "the first input is not examined";
    // Connect itself fails for the same reason, so the check is part of connecting and not just a
    // helper.
    EXPECT_NE(S_OK, foreign->Output(0)->Connect(sink->Pin(), nullptr));
    EXPECT_FALSE(sink->Pin()->IsConnected());
    ASSERT_EQ(S_OK, source2->Pin()->Connect(foreign->Input(1), nullptr));
    // Succeeds now that input 1 leads to a framework source.
    EXPECT_EQ(S_OK, foreign->Output(0)->Connect(sink->Pin(), nullptr));
    EXPECT_EQ(E_POINTER, sink->Pin()->CheckUpstreamConnection(nullptr));

    Disconnect(foreign->Output(0), sink->Pin());
    Disconnect(source->Pin(), foreign->Input(0));
    Disconnect(source2->Pin(), foreign->Input(1));
}

TEST_F(PinTest, OutputPinWithTheStreamDisabledCommitsAndDeliversNothing)
{
    auto source = NewSource();
    auto sink = NewSink();
    // Disabled before connecting, so that no allocator is ever committed for this stream.
    source->Pin()->SetStreamEnabled(FALSE);
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));
    EXPECT_FALSE(sink->Pin()->IsStreamEnabled()) << "pushed at connection";
    // The sink is paused, so its state cannot be the reason why no sample arrives.
    ASSERT_EQ(S_OK, sink->Pause());
    EXPECT_EQ(S_OK, source->Pin()->Active());
    ComPtr<IMediaSample> sample;
    // Active succeeds but leaves the allocator uncommitted, so the error comes at once instead of
    // a wait for a buffer.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, source->Pin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0));

    // A sample from elsewhere goes nowhere.
    ComPtr<IMemAllocator> allocator;
    sink->Pin()->GetAllocator(&allocator);
    // Committed by hand to obtain a sample that did not come from the output's GetDeliveryBuffer.
    allocator->Commit();
    ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
    // Success and not an error: to the caller a disabled stream looks like one that took the
    // sample.
    EXPECT_EQ(S_OK, source->Pin()->Deliver(sample.Get()));
    EXPECT_EQ(0u, sink->SampleCount());
    // The buffer goes back to its allocator before the pins are stopped and disconnected.
    sample.Reset();
    source->Pin()->Inactive();
    sink->Stop();
    Disconnect(source->Pin(), sink->Pin());
}

TEST_F(PinTest, OutputPinStreamEvents)
{
    auto source = NewSource();
    auto sink = NewSink();
    EXPECT_EQ(VFW_E_NOT_CONNECTED, source->Pin()->DeliverNewSegment(0, 10, 1.0));
    // Unlike a new segment, an end of stream on an unconnected pin counts as success.
    EXPECT_EQ(S_OK, source->Pin()->DeliverEndOfStream());
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));

    EXPECT_EQ(S_OK, source->Pin()->DeliverEndFlush());
    EXPECT_EQ(0, sink->EndFlushCount()) << "no end without a begin";
    EXPECT_EQ(S_OK, source->Pin()->DeliverBeginFlush());
    // The pin remembers that a flush is open, so the second begin is not passed on; in the same
    // way just the first of the two ends below reaches the sink.
    EXPECT_EQ(S_OK, source->Pin()->DeliverBeginFlush());
    EXPECT_EQ(1, sink->BeginFlushCount());
    EXPECT_EQ(S_OK, source->Pin()->DeliverEndFlush());
    EXPECT_EQ(S_OK, source->Pin()->DeliverEndFlush());
    EXPECT_EQ(1, sink->EndFlushCount());
    EXPECT_EQ(S_OK, source->Pin()->DeliverNewSegment(5, 50, 2.0));
    ASSERT_EQ(1u, sink->Segments().size());
    EXPECT_EQ(2.0, sink->Segments()[0].rate);
    EXPECT_EQ(S_OK, source->Pin()->DeliverEndOfStream());
    EXPECT_EQ(1, sink->EndOfStreamCount());

    // Through the output queue, with its default parameters.
    source->Pin()->SetUseOutputQueue(TRUE);
    ASSERT_EQ(S_OK, sink->Pause());
    ASSERT_EQ(S_OK, static_cast<CVeloOutputPin*>(source->Pin())->Active());
    const COutputQueue* queue = source->Pin()->OutputQueue();
    // Fatal, because the queue's settings are read through this pointer.
    ASSERT_NE(nullptr, queue);
    EXPECT_TRUE(queue->Auto());
    EXPECT_TRUE(queue->Queue());
    EXPECT_EQ(1, queue->BatchSize());
    EXPECT_FALSE(queue->BatchExact());
    EXPECT_EQ(100, queue->ListSize());
    EXPECT_EQ(static_cast<DWORD>(THREAD_PRIORITY_NORMAL), queue->Priority());
    EXPECT_EQ(S_OK, source->Pin()->DeliverNewSegment(0, 10, 1.0));
    // The output goes inactive before the sink stops, so the queue ends while its receiver is
    // still paused.
    static_cast<CVeloOutputPin*>(source->Pin())->Inactive();
    EXPECT_EQ(nullptr, source->Pin()->OutputQueue());
    sink->Stop();
    Disconnect(source->Pin(), sink->Pin());
}

TEST_F(PinTest, OutputPinDisconnectForgetsTheDemand)
{
    NotificationWindow window;
    auto source = NewSource();
    source->SetNotifyWindow(window.Handle());
    source->SetConnectionMessage(kTestMessage);
    // Throws away the message that setting the connection message sends, so that the last check
    // sees the one from Disconnect alone.
    window.Take();
    source->Pin()->SetDemand(6);
    // The pin was not connected, hence S_FALSE, yet the demand of 6 is dropped to 0 and the
    // message is sent.
    EXPECT_EQ(S_FALSE, source->Pin()->Disconnect());
    EXPECT_EQ(0u, DemandOf(source->Pin()));
    EXPECT_EQ((Messages{{kTestMessage, 0}}), window.Take());
}

// An output pin owns a description object and copies content into it; an input pin just holds the
// object it was given. Most of the differences below follow from that, such as null being refused
// by the output and accepted by the input.
TEST_F(PinTest, StreamDescriptionOperations)
{
    auto source = NewSource();
    auto sink = NewSink();
    CTestSourcePin* output = source->Pin();
    CTestSinkPin* input = sink->Pin();

    // Without a description: E_FAIL, nothing called.
    double value = 0;
    EXPECT_EQ(E_FAIL, input->GetScale1(&value));
    ComPtr<IVqxStreamDescription> none;
    EXPECT_EQ(E_FAIL, input->GetStreamDescription(&none));
    // The input still has no description, so E_POINTER shows that the argument is checked first.
    EXPECT_EQ(E_POINTER, input->GetStreamDescription(nullptr));
    ComPtr<IUnknown> extension;
    EXPECT_EQ(E_FAIL, input->GetDescriptionExtension1(&extension));
    EXPECT_EQ(E_POINTER, output->GetDescriptionExtension2(nullptr));
    EXPECT_EQ(E_FAIL, input->ApplyDescriptionExtension1(1));
    EXPECT_EQ(E_FAIL, input->ApplyDescriptionExtension2(1));

    // The output keeps its own object and takes over the content.
    ComPtr<IVqxStreamDescription> other;
    // Asks for IVqxObject but stores the result as an IVqxStreamDescription, so it relies on the
    // object answering that IID with its description interface.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VqxStreamDescription, nullptr, CLSCTX_INPROC_SERVER, IID_IVqxObject,
                                     reinterpret_cast<void**>(other.GetAddressOf())));
    other->SetScale1(0.25);
    // Kept to show that SetStreamDescription leaves the output's object in place while its scale
    // changes to 0.25.
    IVqxStreamDescription* own = output->Description();
    EXPECT_EQ(E_POINTER, output->SetStreamDescription(nullptr));
    EXPECT_EQ(S_OK, output->SetStreamDescription(other.Get()));
    EXPECT_EQ(own, DescriptionOf(output).Get());
    EXPECT_EQ(S_OK, output->GetScale1(&value));
    EXPECT_EQ(0.25, value);

    EXPECT_EQ(S_OK, output->ApplyDescriptionExtension1(0x1234));
    ASSERT_EQ(S_OK, output->GetDescriptionExtension1(&extension));
    ComPtr<IVqxDescriptionExtension1> extension1;
    ASSERT_EQ(S_OK, extension.As(&extension1));
    ULONG_PTR stored = 0;
    extension1->GetPointerSlot(&stored);
    EXPECT_EQ(0x1234u, stored);
    EXPECT_EQ(S_OK, output->ApplyDescriptionExtension2(0x5678));
    ComPtr<IVqxDescriptionExtension2> extension2;
    // Taking the address of a ComPtr with & releases what it held, so the first extension is let
    // go before the second is stored.
    ASSERT_EQ(S_OK, output->GetDescriptionExtension2(&extension));
    ASSERT_EQ(S_OK, extension.As(&extension2));
    // stored still holds 0x1234 from the first extension, so a call that writes nothing fails the
    // comparison.
    extension2->GetPointerSlot(&stored);
    EXPECT_EQ(0x5678u, stored);

    // The input's description changes only while its filter is stopped.
    ASSERT_EQ(S_OK, output->Connect(input, nullptr));
    // The input shares the output's object, so no second copy has to be kept in step.
    EXPECT_EQ(own, DescriptionOf(input).Get());
    sink->Pause();
    // Refused because the filter is paused; the pointer check below shows that the old description
    // stayed.
    EXPECT_EQ(E_FAIL, input->SetStreamDescription(other.Get()));
    EXPECT_EQ(own, DescriptionOf(input).Get());
    sink->Stop();
    // On a stopped filter null is a valid value for the input and removes the description.
    EXPECT_EQ(S_OK, input->SetStreamDescription(nullptr));
    EXPECT_FALSE(input->HasDescription());
    Disconnect(output, input);
}

TEST_F(PinTest, SettingsTravelThroughAForeignFilterToEveryBranch)
{
    // source -> foreign (1 in, 2 out) -> sink A, sink B
    auto source = NewSource();
    auto foreign = Velotra::Adopt(new CForeignFilter(1, 2));
    auto sinkA = NewSink();
    auto sinkB = NewSink();
    ASSERT_EQ(S_OK, source->Pin()->Connect(foreign->Input(0), nullptr));
    ASSERT_EQ(S_OK, foreign->Output(0)->Connect(sinkA->Pin(), nullptr));
    ASSERT_EQ(S_OK, foreign->Output(1)->Connect(sinkB->Pin(), nullptr));
    // Both branches hold the source's own object, found through a filter that knows nothing of
    // descriptions.
    EXPECT_EQ(source->Pin()->Description(), DescriptionOf(sinkA->Pin()).Get());
    EXPECT_EQ(source->Pin()->Description(), DescriptionOf(sinkB->Pin()).Get());

    EXPECT_EQ(S_OK, source->Pin()->SetStreamEnabled(FALSE));
    EXPECT_FALSE(sinkA->Pin()->IsStreamEnabled());
    EXPECT_FALSE(sinkB->Pin()->IsStreamEnabled());

    // Demand flows upstream; the output takes the maximum of both branches.
    sinkA->Pin()->SetDemand(3);
    EXPECT_EQ(3u, DemandOf(source->Pin()));
    sinkB->Pin()->SetDemand(7);
    EXPECT_EQ(7u, DemandOf(source->Pin()));
    sinkB->Pin()->SetDemand(2);
    // The push from sink B overwrites the source's 7 with 2 and does not look at sink A, which
    // still asks for 3.
    EXPECT_EQ(2u, DemandOf(source->Pin())) << "a pushed demand is taken as it is";
    // Asks both branches anew and takes the larger demand: the maximum of 3 and 2 is 3.
    EXPECT_EQ(S_OK, source->Pin()->PropagateDemand());
    EXPECT_EQ(3u, DemandOf(source->Pin()));

    Disconnect(foreign->Output(0), sinkA->Pin());
    Disconnect(foreign->Output(1), sinkB->Pin());
    // The source is still connected to the foreign filter, but no pin behind it can be asked, so
    // the demand falls to 0 instead of staying at 3.
    EXPECT_EQ(S_OK, source->Pin()->PropagateDemand());
    EXPECT_EQ(0u, DemandOf(source->Pin())) << "no framework pin downstream";
    Disconnect(source->Pin(), foreign->Input(0));
}
