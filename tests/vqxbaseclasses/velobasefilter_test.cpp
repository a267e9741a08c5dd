// The base filter: pin collections, names and ids, notifications, property
// pages, persistence, the combination rules of the pin settings and the
// sample-property copy.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <ocidl.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <gtest/gtest.h>

#include "frameworktest.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "velobasefilter.h"
#include "veloinputpin.h"
#include "velooutputpin.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

namespace
{
// {6B1F4A10-5D3C-4E8B-9C11-2A7E40B1D010}
constexpr GUID CLSID_MultiPinFilter = {0x6b1f4a10, 0x5d3c, 0x4e8b, {0x9c, 0x11, 0x2a, 0x7e, 0x40, 0xb1, 0xd0, 0x10}};

// An input pin that accepts any media type and whose Active and Inactive return whatever a test
// has set, without calling the base class. That lets a test make one chosen pin fail during Pause
// or Stop.
class CPlainInputPin : public CVeloInputPin
{
public:
    using CVeloInputPin::CVeloInputPin;
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Active() override { return m_activeResult; }
    HRESULT Inactive() override
    {
        // Counted before the result is returned, so a call that is told to fail counts too.
        ++m_inactiveCalls;
        return m_inactiveResult;
    }
    // Fills in what the pin would otherwise take from a received sample. CopySampleProperties
    // reads flags and times from here, so the tests need no streaming.
    void SetSampleProps(const AM_SAMPLE2_PROPERTIES& props) { m_SampleProps = props; }

    HRESULT m_activeResult = S_OK;
    HRESULT m_inactiveResult = S_OK;
    int m_inactiveCalls = 0;
};

// Accepts any media type but cannot agree on buffers. That is enough here, because the tests use
// these outputs for names, settings and property copies and connect none of them.
class CPlainOutputPin : public CVeloOutputPin
{
public:
    CPlainOutputPin(CVeloBaseFilter* filter, HRESULT* phr, LPCWSTR name)
        : CVeloOutputPin(L"Output", filter, filter->FilterLock(), phr, name, FALSE)
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
};

// A filter with any number of pins of each direction, whose pin creation
// and naming can be made to fail.
class CMultiPinFilter : public CVeloBaseFilter
{
public:
    CMultiPinFilter(int inputs, int outputs)
        : CVeloBaseFilter(L"Multi-pin filter", nullptr, CLSID_MultiPinFilter)
    {
        // The new object starts with one reference of its own, which the creator takes over with
        // Velotra::Adopt. Wrapping it in a ComPtr by assignment would add a second reference and
        // leak the filter.
        NonDelegatingAddRef();
        // The pins are added in this constructor's body because virtual calls reach CreateInputPin
        // and the other overrides below only once the base class is built. The failure switches
        // already have their initial values by then.
        for (int i = 0; i < inputs; ++i)
            EXPECT_EQ(S_OK, AddInputPin());
        for (int i = 0; i < outputs; ++i)
            EXPECT_EQ(S_OK, AddOutputPin());
    }

    int GetPinCount() override { return InputPinCount() + OutputPinCount(); }

    // With failCreation set, the caller gets both a pin in *ppPin and a failure code. This is the
    // awkward case in which AddInputPin must still destroy the pin.
    HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int, CVeloInputPin** ppPin) override
    {
        HRESULT hr = S_OK;
        *ppPin = new CPlainInputPin(objectName, this, FilterLock(), &hr, pinName);
        ++createdPins;
        return failCreation ? E_OUTOFMEMORY : hr;
    }
    HRESULT CreateOutputPin(LPCWSTR, LPCWSTR pinName, int, CVeloOutputPin** ppPin) override
    {
        HRESULT hr = S_OK;
        *ppPin = new CPlainOutputPin(this, &hr, pinName);
        return hr;
    }
    // Fails on request before a name is made; otherwise the base class supplies names such as
    // Input1.
    HRESULT GetInputPinName(int number, BSTR* name) override
    {
        return failNaming ? E_OUTOFMEMORY : CVeloBaseFilter::GetInputPinName(number, name);
    }
    // Both answers are success codes, so the caller has to compare with S_OK; SUCCEEDED would read
    // S_FALSE as a yes too.
    HRESULT QueryInputsDisabledOnStart(void*) override { return disableInputsOnStart ? S_OK : S_FALSE; }
    ULONG GetExtraPropertyPageCount() override { return static_cast<ULONG>(extraPages.size()); }
    // The caller provides the array. It needs room for count entries, and count must not exceed
    // what GetExtraPropertyPageCount reported.
    void GetExtraPropertyPages(ULONG count, CLSID* pages) override
    {
        for (ULONG i = 0; i < count; ++i)
            pages[i] = extraPages[i];
    }

    // The cast is valid because CreateInputPin makes no other kind of input pin.
    CPlainInputPin* Input(int i) { return static_cast<CPlainInputPin*>(GetInputPin(i)); }
    CVeloOutputPin* Output(int i) { return GetOutputPin(i); }
    // The number behind the pin names, which is not the number of pins: after a failed naming it
    // can be 2 while the filter has one input.
    ULONG InputCounter() const { return m_inputPinCounter; }
    DWORD FileVersion() const { return mPS_dwFileVersion; }

    bool failCreation = false;
    bool failNaming = false;
    bool disableInputsOnStart = false;
    int createdPins = 0;
    std::vector<CLSID> extraPages;
};

// QueryId allocates the string with the COM task allocator and the caller frees it. A failure
// becomes a readable text, so tests can compare it like any other id.
std::wstring PinId(IPin* pin)
{
    LPWSTR id = nullptr;
    if (FAILED(pin->QueryId(&id)))
        return L"<failed>";
    std::wstring text = id;
    CoTaskMemFree(id);
    return text;
}

// QueryPinInfo returns the owning filter with a reference added, which must be released or the
// filter would never be destroyed. The zeroed structure makes a failed query read as an empty
// name.
std::wstring PinName(IPin* pin)
{
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    const ComPtr<IBaseFilter> owner = Velotra::Adopt(info.pFilter);
    return info.achName;
}

using BaseFilterTest = FrameworkTest;
using BaseFilterPinTest = ComponentTest;
} // namespace

TEST_F(BaseFilterTest, AnswersItsInterfacesAndNoOthers)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(0, 0));
    const IID answered[] = {IID_IVqxNotifyPropertyPage, IID_IPersistStream, IID_ISpecifyPropertyPages, IID_IBaseFilter,
                            IID_IMediaFilter,           IID_IPersist,       IID_IAMovieSetup,          IID_IUnknown};
    for (const IID& iid : answered)
    {
        // A pointer to any COM interface can be held as IUnknown, since each begins with its
        // methods. Going out of scope releases the reference before the next round.
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(S_OK, filter->QueryInterface(iid, reinterpret_cast<void**>(unknown.GetAddressOf())));
        EXPECT_NE(nullptr, unknown.Get());
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IVqxPin, reinterpret_cast<void**>(none.GetAddressOf())));
    EXPECT_EQ(E_POINTER, filter->QueryInterface(IID_IBaseFilter, nullptr));

    // Registration goes through the module, not through the filter's setup data.
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(S_OK, filter.As(&setup));
    EXPECT_EQ(S_FALSE, setup->Register());
    EXPECT_EQ(S_FALSE, setup->Unregister());
    LPWSTR vendor = nullptr;
    EXPECT_EQ(E_NOTIMPL, filter->QueryVendorInfo(&vendor));
}

TEST_F(BaseFilterPinTest, PinsAreNamedCountedAndFoundByPosition)
{
    // Positions run through the inputs first and then the outputs: 0 to 2 are the inputs and 3 is
    // the output. An id is the position plus one, written in decimal.
    auto filter = Velotra::Adopt(new CMultiPinFilter(3, 1));

    EXPECT_EQ(nullptr, filter->GetPin(-1));
    EXPECT_EQ(nullptr, filter->GetPin(4));
    EXPECT_EQ(filter->Input(0), filter->GetPin(0));
    EXPECT_EQ(filter->Output(0), filter->GetPin(3));
    const wchar_t* names[] = {L"Input1", L"Input2", L"Input3", L"Output1"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(names[i], PinName(filter->GetPin(i)));
        EXPECT_EQ(std::to_wstring(i + 1), PinId(filter->GetPin(i)));
    }

    struct Case
    {
        const wchar_t* id;
        int pin; // -1: not found
    };
    // An id is read as a number at the start of the text, with leading blanks and a plus sign
    // allowed and trailing text ignored. So "4abc" gives 4 and position 3, while "5" gives
    // position 4, one past the end. "Input1" has no leading number and finds nothing, although a
    // pin has that name.
    const Case cases[] = {{L"1", 0},  {L" 2", 1},  {L"+3", 2},      {L"4", 3}, {L"4abc", 3}, {L"0", -1},
                          {L"5", -1}, {L"-1", -1}, {L"Input1", -1}, {L"", -1}, {nullptr, -1}};
    for (const auto& c : cases)
    {
        // Starts as a non-null value that is no real pin, so the null expected in the failing
        // cases must have been written by FindPin.
        IPin* pin = reinterpret_cast<IPin*>(1);
        const HRESULT hr = filter->FindPin(c.id, &pin);
        if (c.pin < 0)
        {
            EXPECT_EQ(VFW_E_NOT_FOUND, hr) << (c.id ? c.id : L"NULL");
            EXPECT_EQ(nullptr, pin);
        }
        else
        {
            // FindPin returns a reference that belongs to the caller; adopting it gives it back at
            // the end of the block.
            const ComPtr<IPin> found = Velotra::Adopt(pin);
            EXPECT_EQ(S_OK, hr) << c.id;
            EXPECT_EQ(static_cast<IPin*>(filter->GetPin(c.pin)), found.Get()) << c.id;
        }
    }
    EXPECT_EQ(E_POINTER, filter->FindPin(L"1", nullptr));
}

TEST_F(BaseFilterTest, RemovingAPinRenumbersTheRestAndResynchronisesEnumerators)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(3, 0));
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(&pins));
    // Taken after the enumerator was made and before the removal, so a single step of the version
    // can be checked.
    const LONG version = filter->GetPinVersion();

    CVeloInputPin* removed = filter->Input(0);
    ComPtr<IPin> first = removed; // kept alive by the test
    CVeloInputPin* second = filter->Input(1);
    EXPECT_EQ(S_OK, filter->RemoveInputPin(removed));
    EXPECT_EQ(version + 1, filter->GetPinVersion());
    // The second pin had the id 2 and has moved to position 0, so its id is now 1. Ids follow the
    // position and cannot be kept across a removal, whereas names stay with the pin.
    EXPECT_EQ(L"1", PinId(second));
    EXPECT_EQ(L"<failed>", PinId(first.Get())) << "a pin the filter does not list has no id";

    // Not in the collection any more: nothing changes.
    EXPECT_EQ(E_INVALIDARG, filter->RemoveInputPin(removed));
    EXPECT_EQ(version + 1, filter->GetPinVersion());
    EXPECT_EQ(2, filter->InputPinCount());

    ComPtr<IPin> next;
    ULONG fetched = 0;
    // The enumerator still has the pin version from before the removal, so Next refuses to go on.
    // Reset takes up the new version, and the list then starts with the former second pin.
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Next(1, next.GetAddressOf(), &fetched));
    EXPECT_EQ(S_OK, pins->Reset());
    EXPECT_EQ(S_OK, pins->Next(1, next.ReleaseAndGetAddressOf(), &fetched));
    EXPECT_EQ(static_cast<IPin*>(second), next.Get());
}

TEST_F(BaseFilterTest, FailedPinCreationLeavesNoPinAndRestoresTheCounter)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(1, 0));
    // The baseline is taken once the filter and its first pin exist, so any surplus later comes
    // from the failed creation.
    const LONG objects = CBaseObject::ObjectsActive();

    filter->failCreation = true;
    EXPECT_EQ(E_OUTOFMEMORY, filter->AddInputPin());
    // The first pin brought the counter to 1, and the failed attempt must leave it there so that
    // its number is available again.
    EXPECT_EQ(1u, filter->InputCounter());
    EXPECT_EQ(1, filter->InputPinCount());
    EXPECT_EQ(objects, CBaseObject::ObjectsActive()) << "the created pin is destroyed";

    // A failed naming keeps the counter's new value: names are never reused.
    filter->failCreation = false;
    filter->failNaming = true;
    EXPECT_EQ(E_OUTOFMEMORY, filter->AddInputPin());
    EXPECT_EQ(2u, filter->InputCounter());
    filter->failNaming = false;
    EXPECT_EQ(S_OK, filter->AddInputPin());
    // The failed naming moved the counter from 1 to 2 and this pin moved it to 3. It is therefore
    // called Input3 although it is the second input, at index 1.
    EXPECT_EQ(L"Input3", PinName(filter->Input(1)));
}

TEST_F(BaseFilterTest, PropertyPagesEndWithTheFrameworkPage)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(0, 0));
    const CLSID extra1 = {0x1, 0, 0, {0}};
    const CLSID extra2 = {0x2, 0, 0, {0}};
    const std::vector<std::vector<CLSID>> cases = {{}, {extra1, extra2}};
    for (const auto& extra : cases)
    {
        filter->extraPages = extra;
        CAUUID pages{};
        ASSERT_EQ(S_OK, filter->GetPages(&pages));
        // One page more than the filter's extras: 1 for the empty list and 3 for the list of two,
        // with the extras in their given order ahead of the framework's page.
        ASSERT_EQ(extra.size() + 1, pages.cElems);
        for (size_t i = 0; i < extra.size(); ++i)
            EXPECT_EQ(extra[i], pages.pElems[i]);
        EXPECT_EQ(CLSID_VqxPropertyPage, pages.pElems[extra.size()]);
        // The array was allocated for the caller, who frees it with the COM task allocator.
        CoTaskMemFree(pages.pElems);
    }
    EXPECT_EQ(E_POINTER, filter->GetPages(nullptr));
}

TEST_F(BaseFilterTest, PersistsOnlyAVersionStamp)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(0, 0));
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, filter.As(&persist));

    auto stream = Velotra::Adopt(SHCreateMemStream(nullptr, 0));
    ASSERT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    // The stamp is twelve UTF-16 units of two bytes each: eleven digits and a closing space.
    ASSERT_EQ(24u, stat.cbSize.QuadPart);
    wchar_t written[12];
    // Save leaves the stream position behind the written text, so it is moved back to the start
    // before reading.
    stream->Seek({}, STREAM_SEEK_SET, nullptr);
    stream->Read(written, sizeof written, nullptr);
    // The text has no terminating null, so it is compared as raw bytes over its whole size and not
    // as a string.
    EXPECT_EQ(0, std::memcmp(L"00000000000 ", written, sizeof written));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    ULARGE_INTEGER size{};
    EXPECT_EQ(S_OK, persist->GetSizeMax(&size));
    EXPECT_EQ(24u, size.QuadPart);
    CLSID clsid{};
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_EQ(CLSID_MultiPinFilter, clsid);

    struct Case
    {
        std::wstring text;
        HRESULT expected;
        DWORD version;
    };
    // A number has to be followed by a space or a null character. "7\0" is built with an explicit
    // length, as the null would otherwise end the string early. "-3" is read as signed and kept as
    // the DWORD with the same bits.
    const Case cases[] = {
        {L"12 ", S_OK, 12},
        {L"-3 ", S_OK, static_cast<DWORD>(-3)},
        {std::wstring(L"7\0", 2), S_OK, 7},
        {L"1x", VFW_E_INVALID_FILE_FORMAT, 0},
        {L"12", E_FAIL, 0}, // ends before the terminator: any failure
        {L"", E_FAIL, 0},
    };
    // The cases share one filter and depend on their order: the 0 expected after "1x" shows that a
    // failed load replaces the 7 of the case before.
    for (const auto& c : cases)
    {
        auto input = Velotra::Adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(c.text.data()),
                                                      static_cast<UINT>(c.text.size() * sizeof(wchar_t))));
        const HRESULT hr = persist->Load(input.Get());
        if (c.expected == E_FAIL)
            EXPECT_TRUE(FAILED(hr)) << "loading '" << std::string(c.text.begin(), c.text.end()) << "'";
        else
            EXPECT_EQ(c.expected, hr);
        EXPECT_EQ(c.version, filter->FileVersion());
    }
}

TEST_F(BaseFilterTest, StateNotificationsFollowStopAndPause)
{
    NotificationWindow window;
    auto filter = Velotra::Adopt(new CMultiPinFilter(1, 0));
    using Messages = std::vector<std::pair<UINT, LPARAM>>;

    filter->SetNotifyWindow(window.Handle());
    EXPECT_EQ(Messages{}, window.Take()) << "no state message number yet";
    filter->SetStateMessage(kTestMessage);
    // Setting the message number reports the current state at once: 1 for stopped, 0 for paused or
    // running. The extra parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ((Messages{{kTestMessage, 1}}), window.Take());

    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ((Messages{{kTestMessage, 1}}), window.Take()) << "a stop of a stopped filter reports too";
    EXPECT_EQ(S_OK, filter->Pause());
    EXPECT_EQ((Messages{{kTestMessage, 0}}), window.Take());
    // Pausing a paused filter and running it both leave the reported value at 0, so neither sends
    // a message. Stop differs, as it reports even when nothing changes.
    EXPECT_EQ(S_OK, filter->Pause());
    EXPECT_EQ(Messages{}, window.Take());
    EXPECT_EQ(S_OK, filter->Run(0));
    EXPECT_EQ(Messages{}, window.Take());
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ((Messages{{kTestMessage, 1}}), window.Take());

    // Like the state message, the change and connection messages are sent once as soon as their
    // number is set, with 0 as the parameter.
    filter->SetChangeMessage(kTestMessage + 1);
    EXPECT_EQ((Messages{{kTestMessage + 1, 0}}), window.Take());
    filter->SetConnectionMessage(kTestMessage + 2);
    EXPECT_EQ((Messages{{kTestMessage + 2, 0}}), window.Take());
    filter->OnPinDescriptionChanged(filter->Input(0));
    EXPECT_EQ((Messages{{kTestMessage + 1, 0}}), window.Take());

    // A message number of 0 or no window switches the notification off.
    filter->SetStateMessage(0);
    filter->Pause();
    filter->SetNotifyWindow(nullptr);
    filter->Stop();
    EXPECT_EQ(Messages{}, window.Take());
}

TEST_F(BaseFilterPinTest, PinStateFailuresDuringStopAndPause)
{
    // Connected pins of a source and a sink, without a graph.
    auto source = Velotra::Adopt(new CTestSourceFilter(AudioType(), {}));
    auto filter = Velotra::Adopt(new CMultiPinFilter(2, 0));
    ASSERT_EQ(S_OK, source->Pin()->Connect(filter->Input(0), nullptr));
    auto source2 = Velotra::Adopt(new CTestSourceFilter(AudioType(), {}));
    ASSERT_EQ(S_OK, source2->Pin()->Connect(filter->Input(1), nullptr));

    NotificationWindow window;
    filter->SetNotifyWindow(window.Handle());
    filter->SetStateMessage(kTestMessage);
    // Discards the message that setting the number has just sent, so later checks see only what
    // Pause and Stop cause.
    window.Take();

    filter->Input(0)->m_activeResult = E_ABORT;
    // A pin that cannot be activated makes Pause fail with the pin's own code, and the filter must
    // remain stopped and silent.
    EXPECT_EQ(E_ABORT, filter->Pause());
    EXPECT_EQ(State_Stopped, [&] {
        FILTER_STATE state;
        filter->GetState(0, &state);
        return state;
    }());
    EXPECT_TRUE(window.Take().empty());

    filter->Input(0)->m_activeResult = S_OK;
    ASSERT_EQ(S_OK, filter->Pause());
    window.Take();
    filter->Input(0)->m_inactiveResult = E_ABORT;
    filter->Input(1)->m_inactiveResult = E_ACCESSDENIED;
    // Both pins fail, and Stop returns the code of input 0 but still goes on to input 1. The count
    // of exactly 1 also shows that the failed Pause above did not deactivate that pin.
    EXPECT_EQ(E_ABORT, filter->Stop()) << "the first failure";
    EXPECT_EQ(1, filter->Input(1)->m_inactiveCalls) << "every connected pin is deactivated";
    EXPECT_TRUE(window.Take().empty()) << "no notification after a failed stop";

    filter->Input(0)->m_inactiveResult = S_OK;
    filter->Input(1)->m_inactiveResult = S_OK;
    // Disconnect releases just the pin's own side. With no graph to do it, both ends of each
    // connection are disconnected by hand, so that no pin keeps a reference to its peer.
    source->Pin()->Disconnect();
    filter->Input(0)->Disconnect();
    source2->Pin()->Disconnect();
    filter->Input(1)->Disconnect();
}

TEST_F(BaseFilterPinTest, OutputsAreEnabledWhenAllInputsAreAndInputsGetTheLargestDemand)
{
    // With no inputs there is none that is disabled, so the answer is yes.
    auto noPins = Velotra::Adopt(new CMultiPinFilter(0, 0));
    EXPECT_TRUE(noPins->AreAllInputsStreamEnabled());

    auto filter = Velotra::Adopt(new CMultiPinFilter(2, 2));
    filter->Input(0)->SetStreamEnabled(TRUE);
    filter->Input(1)->SetStreamEnabled(TRUE);
    BOOL enabled = FALSE;
    filter->Output(1)->GetStreamEnabled(&enabled);
    EXPECT_TRUE(enabled);
    // A single disabled input is enough to disable both outputs.
    filter->Input(1)->SetStreamEnabled(FALSE);
    for (int i = 0; i < 2; ++i)
    {
        filter->Output(i)->GetStreamEnabled(&enabled);
        EXPECT_FALSE(enabled) << "output " << i;
    }

    NotificationWindow window;
    filter->SetNotifyWindow(window.Handle());
    filter->SetChangeMessage(kTestMessage);
    window.Take();
    EXPECT_EQ(S_OK, filter->Output(0)->SetDemand(5));
    EXPECT_EQ(S_OK, filter->Output(1)->SetDemand(9));
    // Each input gets 9, the larger of the stored demands 5 and 9; the 1 passed here does not
    // lower it.
    EXPECT_EQ(S_OK, filter->OnOutputDemandChanged(filter->Output(0), 1));
    for (int i = 0; i < 2; ++i)
    {
        ULONG demand = 0;
        filter->Input(i)->GetDemand(&demand);
        EXPECT_EQ(9u, demand) << "input " << i;
    }
    // Two messages come from the SetDemand calls on the outputs and one from the direct call.
    // Passing the demand on to the inputs adds none.
    EXPECT_EQ(3u, window.Take().size()) << "one change notification per call";

    auto inputsOnly = Velotra::Adopt(new CMultiPinFilter(1, 0));
    inputsOnly->Input(0)->SetDemand(4);
    // With no outputs the largest demand is 0, so neither the earlier 4 nor the 7 passed here
    // survives. The variable below starts at 1 so that the 0 has to come from GetDemand.
    EXPECT_EQ(S_OK, inputsOnly->OnOutputDemandChanged(nullptr, 7));
    ULONG demand = 1;
    inputsOnly->Input(0)->GetDemand(&demand);
    EXPECT_EQ(0u, demand);
}

TEST_F(BaseFilterPinTest, InputsCanStartDisabled)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(2, 1));
    // The inputs are enabled first, so that finding them disabled after Pause can only be the
    // effect of the start. The output follows because its inputs are disabled.
    filter->Input(0)->SetStreamEnabled(TRUE);
    filter->Input(1)->SetStreamEnabled(TRUE);
    filter->disableInputsOnStart = true;
    ASSERT_EQ(S_OK, filter->Pause());
    EXPECT_FALSE(filter->Input(0)->IsStreamEnabled());
    EXPECT_FALSE(filter->Input(1)->IsStreamEnabled());
    EXPECT_FALSE(filter->Output(0)->IsStreamEnabled());
    filter->Stop();
}

namespace
{
// A sample with only IMediaSample, recording what the copy sets.
class CRecordingSample : public IMediaSample
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // IMediaSample2 is refused, so the copy has to use the separate setters that this class
        // records.
        if (riid == IID_IUnknown || riid == IID_IMediaSample)
        {
            *ppv = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed and nothing is ever deleted: the samples are local variables of the
    // tests, so no reference may outlive them.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) GetSize() override { return 0; }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    // Null pointers mean that the sample has no time. The values are copied, because the pointers
    // are good only during the call.
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override
    {
        timeSet = start != nullptr && stop != nullptr;
        if (timeSet)
        {
            this->start = *start;
            this->stop = *stop;
        }
        return S_OK;
    }
    STDMETHODIMP IsSyncPoint() override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncPoint(BOOL value) override
    {
        syncPoint = value;
        return S_OK;
    }
    STDMETHODIMP IsPreroll() override { return E_NOTIMPL; }
    STDMETHODIMP SetPreroll(BOOL value) override
    {
        preroll = value;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return 0; }
    STDMETHODIMP SetActualDataLength(LONG) override { return S_OK; }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE**) override { return S_FALSE; }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return E_NOTIMPL; }
    STDMETHODIMP SetDiscontinuity(BOOL value) override
    {
        discontinuity = value;
        return S_OK;
    }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* stop) override
    {
        mediaTimeSet = start != nullptr && stop != nullptr;
        return S_OK;
    }

    bool timeSet = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // These start as -1, which is neither TRUE nor FALSE, so a setter that was never called shows
    // up in the comparison.
    BOOL syncPoint = -1;
    BOOL preroll = -1;
    BOOL discontinuity = -1;
    // Starts as true, so finding it false proves that SetMediaTime was called to clear the time.
    bool mediaTimeSet = true;
};

// A plain sample with IVqxMediaSample (and not the framework samples'
// extension), which records what its block is set to.
class CBlockSample
    : public CRecordingSample
    , public IVqxMediaSample
{
public:
    explicit CBlockSample(std::vector<BYTE> block = {})
        : block(std::move(block))
    {
    }
    // IUnknown is left to the base class, so asking for it through either interface gives the same
    // pointer, as COM identity requires.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IVqxMediaSample)
        {
            *ppv = static_cast<IVqxMediaSample*>(this);
            return S_OK;
        }
        return CRecordingSample::QueryInterface(riid, ppv);
    }
    // Both base classes bring in AddRef and Release. One override here serves both, again with
    // fixed counts.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Both pointers must be given, and the caller frees the copy. At least one byte is allocated,
    // so an empty block still comes back as a valid pointer with size 0.
    STDMETHODIMP GetPropertyBlock(ULONG* size, BYTE** copy) override
    {
        *copy = static_cast<BYTE*>(CoTaskMemAlloc(std::max<size_t>(block.size(), 1)));
        std::copy(block.begin(), block.end(), *copy);
        *size = static_cast<ULONG>(block.size());
        return S_OK;
    }
    STDMETHODIMP SetPropertyBlock(ULONG size, const BYTE* given) override
    {
        ++blockSets;
        // Notes whether the pointer was null, since a null pointer and an empty block both have
        // size 0 and look the same once stored.
        givenNull = given == nullptr;
        block.assign(given, given + size);
        return S_OK;
    }
    STDMETHODIMP SetScale1(double) override { return S_OK; }
    STDMETHODIMP SetScale2(double) override { return S_OK; }
    STDMETHODIMP GetScale1(double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetScale2(double*) override { return E_NOTIMPL; }

    std::vector<BYTE> block;
    int blockSets = 0;
    bool givenNull = false;
};

// The bytes are moved into a vector so that the allocated copy can be freed here and tests can
// compare blocks directly.
std::vector<BYTE> BlockOf(IMediaSample* sample)
{
    ComPtr<IVqxMediaSample> vqx;
    EXPECT_EQ(S_OK, sample->QueryInterface(IID_PPV_ARGS(&vqx)));
    ULONG size = 0;
    BYTE* copy = nullptr;
    EXPECT_EQ(S_OK, vqx->GetPropertyBlock(&size, &copy));
    std::vector<BYTE> block(copy, copy + size);
    CoTaskMemFree(copy);
    return block;
}

// Samples of a committed framework allocator.
class FrameworkSamples
{
public:
    FrameworkSamples()
    {
        EXPECT_EQ(S_OK,
                  CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_allocator)));
        // Two buffers of 64 bytes, alignment 1 and no prefix. Two are needed because the tests
        // hold a source and a destination at the same time.
        ALLOCATOR_PROPERTIES request{2, 64, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(S_OK, m_allocator->SetProperties(&request, &actual));
        EXPECT_EQ(S_OK, m_allocator->Commit());
    }
    ~FrameworkSamples() { m_allocator->Decommit(); }
    ComPtr<IMediaSample> Get()
    {
        ComPtr<IMediaSample> sample;
        // With no flags GetBuffer waits for a free buffer, so a test that kept both samples and
        // asked for a third would hang.
        EXPECT_EQ(S_OK, m_allocator->GetBuffer(&sample, nullptr, nullptr, 0));
        return sample;
    }

private:
    ComPtr<IMemAllocator> m_allocator;
};

// Properties as an input pin would have them after receiving a sample. The length is left at 0 and
// the other values are distinct, so a test can tell which side a copied value came from.
AM_SAMPLE2_PROPERTIES ReceivedProps(DWORD flags)
{
    AM_SAMPLE2_PROPERTIES props{};
    props.cbData = sizeof props;
    props.dwTypeSpecificFlags = 0x55;
    props.dwSampleFlags = flags;
    props.tStart = 1000;
    props.tStop = 2000;
    return props;
}
} // namespace

TEST_F(BaseFilterPinTest, CopiesSamplePropertiesIntoFrameworkSamples)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(1, 1));
    FrameworkSamples samples;
    struct Case
    {
        DWORD inputFlags;
        bool destinationTypeChanged;
        DWORD expectedFlags;
    };
    const DWORD times = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    const Case cases[] = {
        {times | AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY, false,
         times | AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY},
        // The type-changed mark is the destination's own.
        {times | AM_SAMPLE_TYPECHANGED, false, times},
        {times, true, times | AM_SAMPLE_TYPECHANGED},
        {AM_SAMPLE_PREROLL, false, AM_SAMPLE_PREROLL},
    };
    for (const auto& c : cases)
    {
        ComPtr<IMediaSample> source = samples.Get();
        ComPtr<IMediaSample> destination = samples.Get();
        const BYTE block[] = {1, 2, 3, 4, 5};
        ComPtr<IVqxMediaSample> vqxSource;
        ASSERT_EQ(S_OK, source.As(&vqxSource));
        vqxSource->SetPropertyBlock(sizeof block, block);
        LONGLONG mediaStart = 7;
        // The media time is set on the source sample because the received properties have no field
        // for it; the copy has to fetch it from there.
        LONGLONG mediaStop = 9;
        source->SetMediaTime(&mediaStart, &mediaStop);
        // The received properties carry a length of 0, so reading 17 back shows that the copy left
        // the destination's length alone.
        destination->SetActualDataLength(17);
        CMediaType type = AudioType();
        // A type on the destination sets its type-changed mark and null clears it. The second and
        // third cases set the mark on one side only, so taking it from the wrong side would fail
        // one of them.
        destination->SetMediaType(c.destinationTypeChanged ? &type : nullptr);
        filter->Input(0)->SetSampleProps(ReceivedProps(c.inputFlags));

        EXPECT_EQ(S_OK,
                  filter->CopySampleProperties(filter->Input(0), filter->Output(0), source.Get(), destination.Get()));

        ComPtr<IMediaSample2> destination2;
        ASSERT_EQ(S_OK, destination.As(&destination2));
        AM_SAMPLE2_PROPERTIES props{};
        // Asking only for the part before pMediaType leaves that pointer null, so there is no
        // media type to free.
        ASSERT_EQ(S_OK, destination2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType),
                                                    reinterpret_cast<BYTE*>(&props)));
        EXPECT_EQ(c.expectedFlags, props.dwSampleFlags) << std::hex << c.inputFlags;
        EXPECT_EQ(0x55u, props.dwTypeSpecificFlags);
        EXPECT_EQ(17, props.lActual) << "the length is the destination's";
        // The times are expected in the preroll case too, where the flags do not mark them as
        // valid: the fields are copied whatever the flags say.
        EXPECT_EQ(1000, props.tStart);
        EXPECT_EQ(2000, props.tStop);
        LONGLONG start = 0;
        LONGLONG stop = 0;
        EXPECT_EQ(S_OK, destination->GetMediaTime(&start, &stop));
        EXPECT_EQ(7, start);
        EXPECT_EQ(9, stop);
        ComPtr<IVqxMediaSample> vqxDestination;
        ASSERT_EQ(S_OK, destination.As(&vqxDestination));
        ULONG size = 0;
        BYTE* copied = nullptr;
        ASSERT_EQ(S_OK, vqxDestination->GetPropertyBlock(&size, &copied));
        EXPECT_EQ(std::vector<BYTE>(block, block + sizeof block), std::vector<BYTE>(copied, copied + size));
        CoTaskMemFree(copied);
    }
}

TEST_F(BaseFilterPinTest, CopiesThePropertyBlockEmptyOrNotBetweenAnySamples)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(1, 1));
    filter->Input(0)->SetSampleProps(ReceivedProps(0));
    FrameworkSamples samples;
    // Both destinations start with these bytes, so an empty source block has to replace them and
    // cannot pass by being skipped.
    const std::vector<BYTE> stale = {9, 9};
    for (const std::vector<BYTE>& block : {std::vector<BYTE>{}, std::vector<BYTE>{1, 2, 3}})
    {
        // From a framework sample (which tells its block's size first) ...
        ComPtr<IMediaSample> source = samples.Get();
        ComPtr<IVqxMediaSample> vqxSource;
        ASSERT_EQ(S_OK, source.As(&vqxSource));
        vqxSource->SetPropertyBlock(static_cast<ULONG>(block.size()), block.data());
        CBlockSample plain(stale);
        EXPECT_EQ(S_OK, filter->CopySampleProperties(filter->Input(0), filter->Output(0), source.Get(), &plain));
        EXPECT_EQ(block, plain.block);
        // The block must arrive in one call, without a separate call to clear the old one.
        EXPECT_EQ(1, plain.blockSets);
        EXPECT_FALSE(plain.givenNull) << "an empty block is handed on as a block";

        // ... and from another sample into a framework sample.
        CBlockSample plainSource(block);
        ComPtr<IMediaSample> destination = samples.Get();
        ComPtr<IVqxMediaSample> vqxDestination;
        ASSERT_EQ(S_OK, destination.As(&vqxDestination));
        vqxDestination->SetPropertyBlock(static_cast<ULONG>(stale.size()), stale.data());
        EXPECT_EQ(S_OK,
                  filter->CopySampleProperties(filter->Input(0), filter->Output(0), &plainSource, destination.Get()));
        EXPECT_EQ(block, BlockOf(destination.Get()));
    }
}

TEST_F(BaseFilterPinTest, CopiesSamplePropertiesIntoPlainSamples)
{
    auto filter = Velotra::Adopt(new CMultiPinFilter(1, 1));
    FrameworkSamples samples;
    // The source stays unchanged in all cases and has no media time. The differing results come
    // from the flags given to the input pin, not from this sample.
    ComPtr<IMediaSample> source = samples.Get();
    struct Case
    {
        DWORD flags;
        bool timeSet;
        BOOL syncPoint, preroll, discontinuity;
    };
    // The first case has a valid time and a splice point, so SetTime gets 1000 and 2000 and just
    // the sync point is TRUE. The stop time is passed on although AM_SAMPLE_STOPVALID is missing.
    // The second has no valid time, so no time may be set.
    const Case cases[] = {
        {AM_SAMPLE_TIMEVALID | AM_SAMPLE_SPLICEPOINT, true, TRUE, FALSE, FALSE},
        {AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY, false, FALSE, TRUE, TRUE},
    };
    for (const auto& c : cases)
    {
        // A new sample for each case brings back the starting values, so no result is carried over
        // from the case before.
        CRecordingSample destination;
        filter->Input(0)->SetSampleProps(ReceivedProps(c.flags));
        EXPECT_EQ(S_OK, filter->CopySampleProperties(filter->Input(0), filter->Output(0), source.Get(), &destination));
        EXPECT_EQ(c.timeSet, destination.timeSet);
        if (c.timeSet)
        {
            EXPECT_EQ(1000, destination.start);
            EXPECT_EQ(2000, destination.stop);
        }
        EXPECT_EQ(c.syncPoint, destination.syncPoint);
        EXPECT_EQ(c.preroll, destination.preroll);
        EXPECT_EQ(c.discontinuity, destination.discontinuity);
        EXPECT_FALSE(destination.mediaTimeSet) << "no media time on the source: cleared";
    }
}
