/*
 * Keeps a filter's pins in two ordered lists and runs state changes, pin settings and
 * property-page messages over them. A pin number counts the inputs first and then the outputs, and
 * a textual id is that number plus 1; lookup by number, by id and by pin all depend on this order.
 * New pins are named, created and inserted by one shared template under the filter lock, after
 * which the list owns a reference until removal or destruction. A setting changed at one pin is
 * recombined over its whole list before it goes to the other side.
 */
#include "velobasefilter.h"

#include <algorithm>
#include <memory>
#include <string>

#include <oleauto.h>

#include "velographwalk.h"
#include "veloinputpin.h"
#include "velooutputpin.h"
#include "velopinreference.h"
#include "velosampleproperties.h"
#include "diagnostics/comerror.h"
#include "uniqueresource.h"

using Microsoft::WRL::ComPtr;

// The base class gets the address of m_csFilter before that member is constructed; it may store
// the pointer but not lock it yet.
CVeloBaseFilter::CVeloBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid)
    , CPersistStream(pUnk, nullptr)
{
}

CVeloBaseFilter::~CVeloBaseFilter()
{
    // Both releases take m_csFilter, so they belong in the destructor body, while that member
    // still exists. The lists hold plain pointers and would not release the pins themselves.
    ReleaseInputPins();
    ReleaseOutputPins();
}

STDMETHODIMP CVeloBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // The kit's base class does not know these three interfaces, so they are answered before it is
    // asked. Each cast selects the base whose vtable matches the requested interface.
    if (riid == IID_IVqxNotifyPropertyPage)
        return GetInterface(static_cast<IVqxNotifyPropertyPage*>(this), ppv);
    if (riid == IID_IPersistStream)
        return GetInterface(static_cast<IPersistStream*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CVeloBaseFilter::GetPin(int n)
{
    if (n < 0)
        return nullptr;
    const int inputs = InputPinCount();
    // With 2 inputs, n = 1 is the second input and n = 2 becomes output 0. A number past the last
    // output gives null from the default GetOutputPin.
    if (n < inputs)
        return GetInputPin(n);
    return GetOutputPin(n - inputs);
}

STDMETHODIMP CVeloBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    *ppPin = nullptr;
    // Ids are positions counted from 1; _wtoi gives 0 for text without digits.
    const int value = Id != nullptr ? _wtoi(Id) : 0;
    // The id "3" asks for pin number 2. A null id, "0", a negative number and plain text all end
    // as not found.
    CBasePin* pin = value > 0 ? GetPin(value - 1) : nullptr;
    if (pin == nullptr)
        return VFW_E_NOT_FOUND;
    *ppPin = pin;
    // GetPin only lends its pointer, but a COM caller releases what it receives, so a reference is
    // added here.
    pin->AddRef();
    return S_OK;
}

// IPersist reaches this class through both the filter and the stream base; this single override
// serves both with the filter's class id.
STDMETHODIMP CVeloBaseFilter::GetClassID(CLSID* pClsID)
{
    return CBaseFilter::GetClassID(pClsID);
}

STDMETHODIMP CVeloBaseFilter::Stop()
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change and the pins' Inactive
    // If DeactivatePins fails, no notification is sent even though the default has already set
    // Stopped. A further Stop then skips the pins and sends it.
    const HRESULT hr = m_State != State_Stopped ? DeactivatePins() : S_OK;
    if (SUCCEEDED(hr))
        NotifyState();
    return hr;
}

HRESULT CVeloBaseFilter::DeactivatePins()
{
    // The false makes the loop go on after a failing pin, so each connected pin is told to stop
    // before the state changes.
    const HRESULT hr = ForEachConnectedPin(&CBasePin::Inactive, false);
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CVeloBaseFilter::Pause()
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change and the pins' Active
    // Remembered now because m_State is overwritten before the notification is decided.
    const bool wasStopped = m_State == State_Stopped;
    if (wasStopped)
    {
        DWORD scratch = 0;
        // Compared with S_OK exactly: the default answer S_FALSE is a success code too, and
        // SUCCEEDED would disable the inputs for it.
        if (QueryInputsDisabledOnStart(&scratch) == S_OK)
        {
            // Done before the pins become active, so that streaming starts with the inputs already
            // disabled.
            for (size_t i = 0; i < m_inputPins.size(); ++i)
                m_inputPins[i]->SetStreamEnabled(FALSE);
        }
        const HRESULT hr = ForEachConnectedPin(&CBasePin::Active, true);
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Paused;
    if (wasStopped)
        NotifyState();
    return S_OK;
}

HRESULT CVeloBaseFilter::FindPinInterfaces(PIN_DIRECTION direction, IPin* start, REFIID iid,
                                           std::vector<ComPtr<IUnknown>>& found)
{
    return Velotra::GraphWalk::FindPinInterfaces(direction, start, iid, found);
}

HRESULT CVeloBaseFilter::FindVqxPins(PIN_DIRECTION direction, IPin* start, std::vector<ComPtr<IVqxPin>>& pins)
{
    std::vector<ComPtr<IUnknown>> found;
    // Goes through the virtual search, so an override of FindPinInterfaces also changes what this
    // typed version finds.
    const HRESULT hr = FindPinInterfaces(direction, start, IID_IVqxPin, found);
    return Velotra::GraphWalk::TakeVqxPins(hr, found, pins);
}

HRESULT CVeloBaseFilter::QueryPinId(CBasePin* pin, LPWSTR* id)
{
    if (id == nullptr)
        return E_POINTER;
    *id = nullptr;
    // A null pin or one that is in neither list gives -1 and so has no id.
    const int index = GetPinIndex(pin);
    if (index < 0)
        return VFW_E_NOT_FOUND;
    // Enough for the longest int in decimal: 10 digits, a minus sign and the terminator.
    constexpr size_t kIdChars = 12;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(kIdChars * sizeof(WCHAR)));
    if (*id == nullptr)
        return E_OUTOFMEMORY;
    // A formatting failure leaves an empty id.
    if (_itow_s(index + 1, *id, kIdChars, 10) != 0)
        (*id)[0] = L'\0';
    return S_OK;
}

namespace
{
// Names, creates and lists one pin: the steps of AddInputPin and AddOutputPin.
// Runs under the caller's filter lock, so the counter and the collection
// change together.
template <typename Pin, typename Name, typename Create, typename Insert>
HRESULT AddPin(ULONG& counter, Name name, Create create, Insert insert)
{
    // Incremented first, so a counter of 0 makes the first pin number 1.
    const int number = static_cast<int>(++counter);
    Velotra::UniqueBstr pinName;
    HRESULT hr = name(number, pinName.Put());
    // The counter keeps its new value: a name is never given twice.
    if (FAILED(hr))
        return hr;
    Pin* created = nullptr;
    hr = create(pinName.Get(), number, &created);
    // Until the collection lists it the pin has no reference: it is destroyed directly.
    std::unique_ptr<Pin> pin(created);
    if (SUCCEEDED(hr) && pin != nullptr)
    {
        // Insertion must either list the pin and take the collection's reference or do neither:
        // after a failure the unique_ptr still deletes the pin.
        hr = insert(pin.get());
        if (SUCCEEDED(hr))
        {
            pin.release(); // NOLINT(bugprone-unused-return-value): the collection owns it now
            return hr;
        }
    }
    // The number is given back when creation or insertion fails: with the counter at 2, a failed
    // third pin leaves 2, and the next attempt is number 3 again.
    --counter;
    return hr;
}

template <typename Pin>
HRESULT AppendPin(std::vector<Pin*>& pins, Pin* pin)
{
    // push_back can throw for lack of memory and then leaves the list as it was. No reference has
    // been taken by that time, so AddPin can still delete the pin.
    pins.push_back(pin);
    Velotra::PinReference::AddCollection(*pin);
    return S_OK;
}

// S_OK when the pin was listed and is released, E_INVALIDARG when it was not.
template <typename Pin>
HRESULT ErasePin(std::vector<Pin*>& pins, Pin* pin)
{
    // Only pointers are compared; a pin that is not listed is never dereferenced.
    const auto it = std::find(pins.begin(), pins.end(), pin);
    if (it == pins.end())
        return E_INVALIDARG;
    // The entry goes before the reference, because the release may destroy the pin and the list
    // must not point to a dead one.
    pins.erase(it);
    Velotra::PinReference::ReleaseCollection(*pin);
    return S_OK;
}

template <typename Pin>
void ReleaseAll(std::vector<Pin*>& pins)
{
    // The list is emptied before the first release, so code that runs while a pin is destroyed
    // finds no half-released collection.
    std::vector<Pin*> taken;
    taken.swap(pins);
    for (Pin* pin : taken)
        Velotra::PinReference::ReleaseCollection(*pin);
}

HRESULT AllocPinName(const wchar_t* prefix, int number, BSTR* name)
{
    if (name == nullptr)
        return E_POINTER;
    // Prefix "Input" and number 3 give "Input3". Building the string may throw, and both callers
    // run this inside ComBoundary.
    const std::wstring text = prefix + std::to_wstring(number);
    *name = SysAllocString(text.c_str());
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Null for an index outside the list is how GetPin, and through it FindPin, learn that there is no
// such pin.
template <typename Pin>
Pin* PinAt(const std::vector<Pin*>& pins, int i)
{
    if (i < 0 || static_cast<size_t>(i) >= pins.size())
        return nullptr;
    return pins[static_cast<size_t>(i)];
}
} // namespace

HRESULT CVeloBaseFilter::AddInputPin()
{
    CAutoLock lock(&m_csFilter); // filter lock: counter and collection change together
    // Each step calls a virtual method, so a derived filter can replace naming, creation or
    // insertion alone. InsertInputPin takes the filter lock again, which works because the lock is
    // recursive.
    return AddPin<CVeloInputPin>(
        m_inputPinCounter, [this](int number, BSTR* name) { return GetInputPinName(number, name); },
        [this](LPCWSTR name, int number, CVeloInputPin** pin) { return CreateInputPin(L"Input", name, number, pin); },
        [this](CVeloInputPin* pin) { return InsertInputPin(pin); });
}

HRESULT CVeloBaseFilter::AddOutputPin()
{
    CAutoLock lock(&m_csFilter); // filter lock: counter and collection change together
    // Outputs count on their own, so "Input1" and "Output1" can exist side by side.
    return AddPin<CVeloOutputPin>(
        m_outputPinCounter, [this](int number, BSTR* name) { return GetOutputPinName(number, name); },
        [this](LPCWSTR name, int number, CVeloOutputPin** pin) {
            return CreateOutputPin(L"Output", name, number, pin);
        },
        [this](CVeloOutputPin* pin) { return InsertOutputPin(pin); });
}

HRESULT CVeloBaseFilter::InsertInputPin(CVeloInputPin* pin)
{
    CAutoLock lock(&m_csFilter); // filter lock: the pin collections
    // A new input goes behind the other inputs and moves every output up by one: with 1 input and
    // 1 output, the output's id changes from "2" to "3".
    return Velotra::ComBoundary(VELO_HERE, [&] { return AppendPin(m_inputPins, pin); });
}

HRESULT CVeloBaseFilter::InsertOutputPin(CVeloOutputPin* pin)
{
    CAutoLock lock(&m_csFilter); // filter lock: the pin collections
    return Velotra::ComBoundary(VELO_HERE, [&] { return AppendPin(m_outputPins, pin); });
}

HRESULT CVeloBaseFilter::RemoveInputPin(CVeloInputPin* pin)
{
    CAutoLock lock(&m_csFilter); // filter lock: the pin collections
    // This may drop the last reference, so a caller that goes on using the pin must hold one of
    // its own.
    const HRESULT hr = ErasePin(m_inputPins, pin);
    // Raising the version makes pin enumerators that are already open report that they are out of
    // date.
    if (hr == S_OK)
        IncrementPinVersion();
    return hr;
}

HRESULT CVeloBaseFilter::RemoveOutputPin(CVeloOutputPin* pin)
{
    CAutoLock lock(&m_csFilter); // filter lock: the pin collections
    // Outputs behind the removed one move down a place, and their ids change with them.
    const HRESULT hr = ErasePin(m_outputPins, pin);
    if (hr == S_OK)
        IncrementPinVersion();
    return hr;
}

HRESULT CVeloBaseFilter::GetInputPinName(int number, BSTR* name)
{
    return Velotra::ComBoundary(VELO_HERE, [&] { return AllocPinName(L"Input", number, name); });
}

HRESULT CVeloBaseFilter::GetOutputPinName(int number, BSTR* name)
{
    return Velotra::ComBoundary(VELO_HERE, [&] { return AllocPinName(L"Output", number, name); });
}

CVeloInputPin* CVeloBaseFilter::GetInputPin(int i)
{
    return PinAt(m_inputPins, i);
}

CVeloOutputPin* CVeloBaseFilter::GetOutputPin(int i)
{
    return PinAt(m_outputPins, i);
}

int CVeloBaseFilter::GetPinIndex(CBasePin* pin)
{
    // The reverse of GetPin. An input that is not listed ends here with -1, and a null pin fails
    // both casts and gets -1 at the end.
    if (auto* input = dynamic_cast<CVeloInputPin*>(pin))
    {
        const auto it = std::find(m_inputPins.begin(), m_inputPins.end(), input);
        return it == m_inputPins.end() ? -1 : static_cast<int>(it - m_inputPins.begin());
    }
    if (auto* output = dynamic_cast<CVeloOutputPin*>(pin))
    {
        const auto it = std::find(m_outputPins.begin(), m_outputPins.end(), output);
        if (it != m_outputPins.end())
            return InputPinCount() + static_cast<int>(it - m_outputPins.begin());
    }
    return -1;
}

BOOL CVeloBaseFilter::AreAllInputsStreamEnabled()
{
    // A filter without inputs counts as enabled, since nothing contradicts it.
    for (CVeloInputPin* pin : m_inputPins)
    {
        if (!pin->IsStreamEnabled())
            return FALSE;
    }
    return TRUE;
}

HRESULT CVeloBaseFilter::QueryInputsDisabledOnStart(void* /*scratch*/)
{
    return S_FALSE;
}

// Counts only the additional pages; GetPages adds the framework's own page itself.
ULONG CVeloBaseFilter::GetExtraPropertyPageCount()
{
    return 0;
}

void CVeloBaseFilter::GetExtraPropertyPages(ULONG /*count*/, CLSID* /*pages*/) {}

HRESULT CVeloBaseFilter::OnPinDescriptionChanged(CBasePin* /*pin*/)
{
    NotifyChange();
    return S_OK;
}

HRESULT CVeloBaseFilter::HandOnStreamDescription(CVeloInputPin* input, CVeloOutputPin* output,
                                                 const std::function<HRESULT(CVeloOutputPin& output)>& adjust)
{
    if (output == nullptr)
    {
        // No pins yet: there is no description to hand on.
        NotifyChange();
        return S_OK;
    }
    HRESULT hr = S_OK;
    {
        // The inner block lets go of the upstream description before the window is notified and
        // adjust runs.
        ComPtr<IVqxStreamDescription> upstream;
        if (input == nullptr || FAILED(input->GetStreamDescription(&upstream)))
            upstream.Reset();
        // Fails in particular without an upstream description: then the output keeps its own.
        hr = output->SetStreamDescription(upstream.Get());
    }
    if (FAILED(hr))
        return hr;
    // Sent before adjust, so the page hears of the new description even when adjust or the
    // propagation fails.
    NotifyChange();
    if (adjust)
    {
        hr = adjust(*output);
        if (FAILED(hr))
            return hr;
    }
    // Comes last so that downstream receives the description as adjust left it.
    return output->PropagateStreamDescription();
}

HRESULT CVeloBaseFilter::OnInputStreamEnabledChanged(CBasePin* /*pin*/, BOOL /*enabled*/)
{
    // The arguments are ignored because one input cannot decide alone: with one input enabled and
    // another disabled, the default combination gives the outputs FALSE.
    BOOL enabled = FALSE;
    HRESULT hr = GetCombinedStreamEnabled(&enabled);
    if (FAILED(hr))
        return hr;
    // Indexed: a propagation that reaches back into this filter may change the list.
    for (size_t i = 0; i < m_outputPins.size(); ++i)
    {
        hr = m_outputPins[i]->SetStreamEnabled(enabled);
        if (FAILED(hr))
            break;
    }
    return hr;
}

HRESULT CVeloBaseFilter::OnOutputDemandChanged(CBasePin* /*pin*/, ULONG /*demand*/)
{
    // The inputs always get the maximum over all outputs, whichever output changed.
    ULONG maximum = 0;
    // Demands of 1, 3 and 2 give 3; without outputs the inputs get 0.
    for (size_t i = 0; i < m_outputPins.size(); ++i)
    {
        ULONG demand = 0;
        const HRESULT hr = m_outputPins[i]->GetDemand(&demand);
        if (FAILED(hr))
        {
            // No input has been changed at this point, but the page is still told.
            NotifyChange();
            return hr;
        }
        maximum = std::max(maximum, demand);
    }
    HRESULT hr = S_OK;
    for (size_t i = 0; i < m_inputPins.size(); ++i)
    {
        hr = m_inputPins[i]->SetDemand(maximum);
        if (FAILED(hr))
            break;
    }
    NotifyChange();
    return hr;
}

HRESULT CVeloBaseFilter::CopySampleProperties(CVeloInputPin* input, CVeloOutputPin* /*output*/, IMediaSample* source,
                                              IMediaSample* destination)
{
    // SampleProps describes the sample the input pin received last, so this call belongs to the
    // processing of that same sample.
    return input != nullptr ? Velotra::SampleProperties::Copy(*input->SampleProps(), source, destination) : E_POINTER;
}

HRESULT CVeloBaseFilter::GetCombinedStreamEnabled(BOOL* enabled)
{
    if (enabled == nullptr)
        return E_POINTER;
    *enabled = AreAllInputsStreamEnabled();
    return S_OK;
}

HRESULT CVeloBaseFilter::CheckReceiveConnection(CBasePin* /*pin*/, IPin* /*connector*/, const AM_MEDIA_TYPE* /*mt*/)
{
    return S_OK;
}

BOOL CVeloBaseFilter::ReservedPredicate()
{
    return TRUE;
}

void CVeloBaseFilter::ReleaseInputPins()
{
    CAutoLock lock(&m_csFilter); // filter lock: the pin collections
    ReleaseAll(m_inputPins);
}

void CVeloBaseFilter::ReleaseOutputPins()
{
    CAutoLock lock(&m_csFilter); // filter lock: the pin collections
    ReleaseAll(m_outputPins);
}

void CVeloBaseFilter::NotifyState()
{
    // Reads the current state, so a caller has to set m_State before it notifies.
    m_notifier.SendState(m_State == State_Stopped);
}

void CVeloBaseFilter::NotifyConnection(BOOL connected)
{
    m_notifier.SendConnection(connected);
}

void CVeloBaseFilter::NotifyChange()
{
    m_notifier.SendChange();
}

STDMETHODIMP CVeloBaseFilter::GetPages(CAUUID* pPages)
{
    if (pPages == nullptr)
        return E_POINTER;
    CAutoLock lock(&m_csFilter); // filter lock: the page list is the filter's
    const ULONG count = GetExtraPropertyPageCount() + 1;
    pPages->cElems = count;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * static_cast<size_t>(count)));
    if (pPages->pElems == nullptr)
        return E_OUTOFMEMORY;
    // The framework's page takes the last place: with 2 extra pages count is 3, this is element 2,
    // and the extras fill elements 0 and 1.
    pPages->pElems[count - 1] = CLSID_VqxPropertyPage;
    if (count > 1)
        GetExtraPropertyPages(count - 1, pPages->pElems);
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetNotifyWindow(HWND hwnd)
{
    m_notifier.SetWindow(hwnd);
    // Tells the new window the present state at once instead of at the next change.
    NotifyState();
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetStateMessage(UINT message)
{
    m_notifier.SetStateMessage(message);
    NotifyState();
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetConnectionMessage(UINT message)
{
    m_notifier.SetConnectionMessage(message);
    // The first pin stands for the whole filter here; as long as there are no pins, nothing is
    // sent.
    if (CBasePin* pin = GetPin(0))
        NotifyConnection(pin->IsConnected());
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetChangeMessage(UINT message)
{
    m_notifier.SetChangeMessage(message);
    if (GetPin(0) != nullptr)
        NotifyChange();
    return S_OK;
}
