#include "velobasefilter.h"

#include <algorithm>
#include <string>

#include <oleauto.h>

#include "veloinputpin.h"
#include "velooutputpin.h"
#include "velopinreference.h"
#include "velocomptr.h"
#include "diagnostics/comerror.h"

using Microsoft::WRL::ComPtr;

CVeloBaseFilter::CVeloBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid)
    , CPersistStream(pUnk, nullptr)
{
}

CVeloBaseFilter::~CVeloBaseFilter()
{
    ReleaseInputPins();
    ReleaseOutputPins();
}

STDMETHODIMP CVeloBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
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
    CBasePin* pin = value > 0 ? GetPin(value - 1) : nullptr;
    if (pin == nullptr)
        return VFW_E_NOT_FOUND;
    *ppPin = pin;
    pin->AddRef();
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::GetClassID(CLSID* pClsID)
{
    return CBaseFilter::GetClassID(pClsID);
}

STDMETHODIMP CVeloBaseFilter::Stop()
{
    CAutoLock lock(&m_csFilter);  // filter lock: the state change and the pins' Inactive
    HRESULT hr = S_OK;
    if (m_State != State_Stopped)
    {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i)
        {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr)
                break;
            if (pin->IsConnected())
            {
                const HRESULT hrPin = pin->Inactive();
                if (FAILED(hrPin) && SUCCEEDED(hr))
                    hr = hrPin;
            }
        }
    }
    m_State = State_Stopped;
    if (SUCCEEDED(hr))
        NotifyState();
    return hr;
}

STDMETHODIMP CVeloBaseFilter::Pause()
{
    CAutoLock lock(&m_csFilter);  // filter lock: the state change and the pins' Active
    const bool wasStopped = m_State == State_Stopped;
    if (wasStopped)
    {
        DWORD scratch = 0;
        if (QueryInputsDisabledOnStart(&scratch) == S_OK)
        {
            for (size_t i = 0; i < m_inputPins.size(); ++i)
                m_inputPins[i]->SetStreamEnabled(FALSE);
        }
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i)
        {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr)
                break;
            if (pin->IsConnected())
            {
                const HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    if (wasStopped)
        NotifyState();
    return S_OK;
}

HRESULT CVeloBaseFilter::FindPinInterfaces(PIN_DIRECTION direction, IPin* start, REFIID iid,
                                           std::vector<ComPtr<IUnknown>>& found)
{
    if (start == nullptr)
        return E_POINTER;
    PIN_DIRECTION startDirection;
    HRESULT hr = start->QueryDirection(&startDirection);
    if (FAILED(hr))
        return hr;
    if (startDirection != direction)
        return E_INVALIDARG;

    ComPtr<IPin> connected;
    if (FAILED(start->ConnectedTo(&connected)) || connected == nullptr)
        return S_OK;

    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        ComPtr<IUnknown> answer;
        if (SUCCEEDED(connected->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf()))))
        {
            found.push_back(answer);
            return S_OK;
        }

        // Look through a filter without the interface to its pins of the same direction.
        PIN_INFO info{};
        if (FAILED(connected->QueryPinInfo(&info)))
            return S_OK;
        const ComPtr<IBaseFilter> filter = Velotra::Adopt(info.pFilter);
        connected.Reset();
        if (filter == nullptr)
            return S_OK;

        if (SUCCEEDED(filter->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf()))))
        {
            found.push_back(answer);
            return S_OK;
        }
        FILTER_INFO filterInfo{};
        if (FAILED(filter->QueryFilterInfo(&filterInfo)))
            return S_OK;
        const ComPtr<IFilterGraph> graph = Velotra::Adopt(filterInfo.pGraph);

        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(&pins)) || pins == nullptr)
            return S_OK;
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin != nullptr)
        {
            PIN_DIRECTION pinDirection;
            if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction)
                FindPinInterfaces(direction, pin.Get(), iid, found);
        }
        return S_OK;
    });
}

HRESULT CVeloBaseFilter::FindVqxPins(PIN_DIRECTION direction, IPin* start, std::vector<ComPtr<IVqxPin>>& pins)
{
    std::vector<ComPtr<IUnknown>> found;
    const HRESULT hr = FindPinInterfaces(direction, start, IID_IVqxPin, found);
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        pins.reserve(found.size());
        for (auto& unknown : found)
        {
            // Each entry is the IVqxPin that QueryInterface returned.
            pins.push_back(Velotra::Adopt(static_cast<IVqxPin*>(unknown.Detach())));
        }
        return hr;
    });
}

HRESULT CVeloBaseFilter::QueryPinId(CBasePin* pin, LPWSTR* id)
{
    if (id == nullptr)
        return E_POINTER;
    *id = nullptr;
    const int index = GetPinIndex(pin);
    if (index < 0)
        return VFW_E_NOT_FOUND;
    constexpr size_t kIdChars = 12;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(kIdChars * sizeof(WCHAR)));
    if (*id == nullptr)
        return E_OUTOFMEMORY;
    // A formatting failure leaves an empty id.
    if (_itow_s(index + 1, *id, kIdChars, 10) != 0)
        (*id)[0] = L'\0';
    return S_OK;
}

HRESULT CVeloBaseFilter::AddInputPin()
{
    CAutoLock lock(&m_csFilter);  // filter lock: counter and collection change together
    ++m_inputPinCounter;
    BSTR name = nullptr;
    HRESULT hr = GetInputPinName(static_cast<int>(m_inputPinCounter), &name);
    if (FAILED(hr))
        return hr;
    CVeloInputPin* pin = nullptr;
    hr = CreateInputPin(L"Input", name, static_cast<int>(m_inputPinCounter), &pin);
    SysFreeString(name);
    if (SUCCEEDED(hr) && pin != nullptr)
    {
        hr = InsertInputPin(pin);
        if (SUCCEEDED(hr))
            return hr;
    }
    // The pin never got a reference: destroy it directly.
    --m_inputPinCounter;
    delete pin;
    return hr;
}

HRESULT CVeloBaseFilter::AddOutputPin()
{
    CAutoLock lock(&m_csFilter);  // filter lock: counter and collection change together
    ++m_outputPinCounter;
    BSTR name = nullptr;
    HRESULT hr = GetOutputPinName(static_cast<int>(m_outputPinCounter), &name);
    if (FAILED(hr))
        return hr;
    CVeloOutputPin* pin = nullptr;
    hr = CreateOutputPin(L"Output", name, static_cast<int>(m_outputPinCounter), &pin);
    SysFreeString(name);
    if (SUCCEEDED(hr) && pin != nullptr)
    {
        hr = InsertOutputPin(pin);
        if (SUCCEEDED(hr))
            return hr;
    }
    --m_outputPinCounter;
    delete pin;
    return hr;
}

HRESULT CVeloBaseFilter::InsertInputPin(CVeloInputPin* pin)
{
    CAutoLock lock(&m_csFilter);  // filter lock: the pin collections
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        m_inputPins.push_back(pin);
        Velotra::PinReference::AddCollection(*pin);
        return S_OK;
    });
}

HRESULT CVeloBaseFilter::InsertOutputPin(CVeloOutputPin* pin)
{
    CAutoLock lock(&m_csFilter);  // filter lock: the pin collections
    return Velotra::ComBoundary(VELO_HERE, [&]() -> HRESULT {
        m_outputPins.push_back(pin);
        Velotra::PinReference::AddCollection(*pin);
        return S_OK;
    });
}

HRESULT CVeloBaseFilter::RemoveInputPin(CVeloInputPin* pin)
{
    CAutoLock lock(&m_csFilter);  // filter lock: the pin collections
    const auto it = std::find(m_inputPins.begin(), m_inputPins.end(), pin);
    if (it == m_inputPins.end())
        return E_INVALIDARG;
    m_inputPins.erase(it);
    Velotra::PinReference::ReleaseCollection(*pin);
    IncrementPinVersion();
    return S_OK;
}

HRESULT CVeloBaseFilter::RemoveOutputPin(CVeloOutputPin* pin)
{
    CAutoLock lock(&m_csFilter);  // filter lock: the pin collections
    const auto it = std::find(m_outputPins.begin(), m_outputPins.end(), pin);
    if (it == m_outputPins.end())
        return E_INVALIDARG;
    m_outputPins.erase(it);
    Velotra::PinReference::ReleaseCollection(*pin);
    IncrementPinVersion();
    return S_OK;
}

namespace
{
HRESULT AllocPinName(const wchar_t* prefix, int number, BSTR* name)
{
    if (name == nullptr)
        return E_POINTER;
    const std::wstring text = prefix + std::to_wstring(number);
    *name = SysAllocString(text.c_str());
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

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
    if (i < 0 || i >= InputPinCount())
        return nullptr;
    return m_inputPins[static_cast<size_t>(i)];
}

CVeloOutputPin* CVeloBaseFilter::GetOutputPin(int i)
{
    if (i < 0 || i >= OutputPinCount())
        return nullptr;
    return m_outputPins[static_cast<size_t>(i)];
}

int CVeloBaseFilter::GetPinIndex(CBasePin* pin)
{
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

ULONG CVeloBaseFilter::GetExtraPropertyPageCount()
{
    return 0;
}

void CVeloBaseFilter::GetExtraPropertyPages(ULONG /*count*/, CLSID* /*pages*/)
{
}

HRESULT CVeloBaseFilter::OnPinDescriptionChanged(CBasePin* /*pin*/)
{
    NotifyChange();
    return S_OK;
}

HRESULT CVeloBaseFilter::OnInputStreamEnabledChanged(CBasePin* /*pin*/, BOOL /*enabled*/)
{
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
    for (size_t i = 0; i < m_outputPins.size(); ++i)
    {
        ULONG demand = 0;
        const HRESULT hr = m_outputPins[i]->GetDemand(&demand);
        if (FAILED(hr))
        {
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

HRESULT CVeloBaseFilter::CopySampleProperties(CVeloInputPin* input, CVeloOutputPin* /*output*/,
                                              IMediaSample* source, IMediaSample* destination)
{
    if (input == nullptr || source == nullptr || destination == nullptr)
        return E_POINTER;
    const AM_SAMPLE2_PROPERTIES& in = *input->SampleProps();

    HRESULT hr = S_OK;
    ComPtr<IMediaSample2> destination2;
    if (SUCCEEDED(destination->QueryInterface(IID_PPV_ARGS(&destination2))))
    {
        // The first 16 bytes: size, type-specific flags, sample flags, actual length.
        AM_SAMPLE2_PROPERTIES props{};
        destination2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&props));
        props.dwTypeSpecificFlags = in.dwTypeSpecificFlags;
        props.dwSampleFlags = (in.dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED)) |
                              (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
        props.tStart = in.tStart;
        props.tStop = in.tStop;
        // ... and with the times, 32 bytes back.
        props.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
        hr = destination2->SetProperties(props.cbData, reinterpret_cast<const BYTE*>(&props));
    }
    else
    {
        if (in.dwSampleFlags & AM_SAMPLE_TIMEVALID)
        {
            REFERENCE_TIME start = in.tStart;
            REFERENCE_TIME stop = in.tStop;
            destination->SetTime(&start, &stop);
        }
        else
        {
            destination->SetTime(nullptr, nullptr);
        }
        destination->SetPreroll((in.dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
        destination->SetSyncPoint((in.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
        destination->SetDiscontinuity((in.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE : FALSE);
        hr = S_OK;
    }

    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    if (source->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        destination->SetMediaTime(&mediaStart, &mediaStop);
    else
        destination->SetMediaTime(nullptr, nullptr);

    ComPtr<IVqxMediaSample> sourceVqx;
    ComPtr<IVqxMediaSample> destinationVqx;
    if (SUCCEEDED(source->QueryInterface(IID_PPV_ARGS(&sourceVqx))) &&
        SUCCEEDED(destination->QueryInterface(IID_PPV_ARGS(&destinationVqx))))
    {
        ULONG size = 0;
        BYTE* block = nullptr;
        hr = sourceVqx->GetPropertyBlock(&size, &block);
        if (SUCCEEDED(hr))
        {
            hr = destinationVqx->SetPropertyBlock(size, block);
            CoTaskMemFree(block);
        }
    }
    return hr;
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
    CAutoLock lock(&m_csFilter);  // filter lock: the pin collections
    std::vector<CVeloInputPin*> pins;
    pins.swap(m_inputPins);
    for (CVeloInputPin* pin : pins)
        Velotra::PinReference::ReleaseCollection(*pin);
}

void CVeloBaseFilter::ReleaseOutputPins()
{
    CAutoLock lock(&m_csFilter);  // filter lock: the pin collections
    std::vector<CVeloOutputPin*> pins;
    pins.swap(m_outputPins);
    for (CVeloOutputPin* pin : pins)
        Velotra::PinReference::ReleaseCollection(*pin);
}

void CVeloBaseFilter::Send(UINT message, LPARAM lParam) const
{
    if (m_hwndNotify != nullptr && message != 0)
        SendMessageW(m_hwndNotify, message, 0, lParam);
}

void CVeloBaseFilter::NotifyState()
{
    Send(m_msgState, m_State == State_Stopped ? 1 : 0);
}

void CVeloBaseFilter::NotifyConnection(BOOL connected)
{
    Send(m_msgConnection, connected ? 1 : 0);
}

void CVeloBaseFilter::NotifyChange()
{
    Send(m_msgChange, 0);
}

STDMETHODIMP CVeloBaseFilter::GetPages(CAUUID* pPages)
{
    if (pPages == nullptr)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);  // filter lock: the page list is the filter's
    const ULONG count = GetExtraPropertyPageCount() + 1;
    pPages->cElems = count;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * static_cast<size_t>(count)));
    if (pPages->pElems == nullptr)
        return E_OUTOFMEMORY;
    pPages->pElems[count - 1] = CLSID_VqxPropertyPage;
    if (count > 1)
        GetExtraPropertyPages(count - 1, pPages->pElems);
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetNotifyWindow(HWND hwnd)
{
    m_hwndNotify = hwnd;
    NotifyState();
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetStateMessage(UINT message)
{
    m_msgState = message;
    NotifyState();
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetConnectionMessage(UINT message)
{
    m_msgConnection = message;
    if (CBasePin* pin = GetPin(0))
        NotifyConnection(pin->IsConnected());
    return S_OK;
}

STDMETHODIMP CVeloBaseFilter::SetChangeMessage(UINT message)
{
    m_msgChange = message;
    if (GetPin(0) != nullptr)
        NotifyChange();
    return S_OK;
}
