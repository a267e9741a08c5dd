#include "veloinputpin.h"

#include <wrl/client.h>

#include <utility>

#include "velobasefilter.h"
#include "adopt.h"

using Microsoft::WRL::ComPtr;

CVeloInputPin::CVeloInputPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    // The flag starts FALSE: samples are taken once a connection set it.
    : CVeloPin(objectName, filter, lock, phr, pinName, FALSE)
{
}

CVeloInputPin::~CVeloInputPin()
{
    ReleaseDescription();
}

HRESULT CVeloInputPin::SetMediaType(const CMediaType* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    // The stopped test comes before the type is stored, so a refused call leaves m_mt as it was.
    if (!IsStopped())
        return E_FAIL;
    if (FAILED(m_mt.Set(*pmt)))
        return E_OUTOFMEMORY;
    // The kit records the connected pin before it calls SetMediaType, so the search upstream
    // already has a connection to follow.
    return PropagateStreamDescription();
}

HRESULT CVeloInputPin::CheckConnect(IPin* pPin)
{
    const HRESULT hr = CheckUpstreamConnection(pPin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CVeloInputPin::BreakConnect()
{
    if (!IsStopped())
        return E_FAIL;
    const HRESULT hr = CBaseInputPin::BreakConnect();
    if (FAILED(hr))
        return hr;
    if (HasDescription())
    {
        ReleaseDescription();
        if (CVeloBaseFilter* filter = VeloFilter())
            filter->OnPinDescriptionChanged(this);
    }
    return S_OK;
}

HRESULT CVeloInputPin::CheckStreaming()
{
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    // A run-time error is passed over during a flush, because EndFlush clears that mark anyway.
    if (!m_bFlushing && m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    if (!m_streamEnabled)
        return S_FALSE;
    return S_OK;
}

HRESULT CVeloInputPin::CheckUpstreamConnection(IPin* pPin)
{
    if (pPin == nullptr)
        return E_POINTER;
    PIN_DIRECTION direction;
    HRESULT hr = pPin->QueryDirection(&direction);
    if (FAILED(hr))
        return hr;
    // The check always works on an output pin: an input pin handed in is replaced by the output it
    // is connected to. That is what lets the recursion below pass an input pin.
    ComPtr<IPin> examined;
    if (direction == PINDIR_OUTPUT)
    {
        examined = pPin;
    }
    else
    {
        hr = pPin->ConnectedTo(&examined);
        if (FAILED(hr))
            return hr;
        if (examined == nullptr)
            return VFW_E_NOT_CONNECTED;
    }

    ComPtr<IVqxPin> vqxPin;
    if (SUCCEEDED(examined.As(&vqxPin)))
        return S_OK;

    // A foreign pin: look at its filter's inputs. A filter with two or more
    // inputs is judged by its second input's upstream side.
    PIN_INFO pinInfo{};
    // From here on, a foreign pin that cannot describe itself or its filter is accepted rather
    // than refused.
    if (FAILED(examined->QueryPinInfo(&pinInfo)))
        return S_OK;
    const ComPtr<IBaseFilter> filter = Velotra::Adopt(pinInfo.pFilter);
    if (filter == nullptr)
        return S_OK;
    FILTER_INFO filterInfo{};
    if (FAILED(filter->QueryFilterInfo(&filterInfo)))
        return S_OK;
    // Takes ownership of the graph reference that QueryFilterInfo added, so that it is released on
    // return.
    const ComPtr<IFilterGraph> graph = Velotra::Adopt(filterInfo.pGraph);
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || pins == nullptr)
        return S_OK;

    int inputs = 0;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin != nullptr)
    {
        PIN_DIRECTION pinDirection;
        if (FAILED(pin->QueryDirection(&pinDirection)) || pinDirection != PINDIR_INPUT)
            continue;
        // With pins in1, out, in2 the count goes 1, 1, 2 and the walk moves to whatever feeds in2.
        // If in2 is unconnected, ConnectedTo fails and that error refuses the connection.
        if (++inputs == 2)
            return CheckUpstreamConnection(pin.Get());
    }
    return S_OK;
}

STDMETHODIMP CVeloInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (CVeloBaseFilter* filter = VeloFilter())
    {
        // The filter can refuse before the kit has changed any connection state, so nothing has to
        // be undone.
        const HRESULT hr = filter->CheckReceiveConnection(this, pConnector, pmt);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = CBaseInputPin::ReceiveConnection(pConnector, pmt);
    if (FAILED(hr))
        return hr;
    // Comes last because the flag is looked up through the connection the kit has just made.
    return PropagateStreamEnabled();
}

STDMETHODIMP CVeloInputPin::Disconnect()
{
    const HRESULT hr = CBaseInputPin::Disconnect();
    // S_FALSE means the pin was not connected; the filter is notified then as well.
    if (hr == S_OK || hr == S_FALSE)
    {
        if (CVeloBaseFilter* filter = VeloFilter())
            filter->NotifyConnection(FALSE);
    }
    return hr;
}

STDMETHODIMP CVeloInputPin::BeginFlush()
{
    if (m_bFlushing)
        return S_OK;
    CAutoLock lock(m_pLock); // pin lock (the filter lock): the flushing mark
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CVeloInputPin::EndFlush()
{
    if (!m_bFlushing)
        return S_OK;
    CAutoLock lock(m_pLock); // pin lock (the filter lock): the flushing and run-time error marks
    m_bFlushing = FALSE;
    m_bRunTimeError = FALSE;
    return S_OK;
}

STDMETHODIMP CVeloInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (ppAllocator == nullptr)
        return E_POINTER;
    *ppAllocator = nullptr;
    {
        // The inner scope ends the lock before CoCreateInstance runs.
        CAutoLock lock(m_pLock); // pin lock (the filter lock): NotifyAllocator may be replacing it
        if (m_pAllocator != nullptr)
            return m_pAllocator.CopyTo(ppAllocator);
    }
    // Created outside the lock (creation may load a DLL); when two first
    // callers race, the first to store wins and the other's is released.
    ComPtr<IMemAllocator> created;
    const HRESULT hr = CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created));
    if (FAILED(hr))
        return hr;
    // Pin lock (the filter lock): the allocator is set once, then only replaced by NotifyAllocator.
    CAutoLock lock(m_pLock);
    // Tested again because another caller may have stored an allocator meanwhile. As created is
    // declared before the lock, a losing allocator is released after the lock is left.
    if (m_pAllocator == nullptr)
        m_pAllocator = std::move(created);
    return m_pAllocator.CopyTo(ppAllocator);
}

STDMETHODIMP CVeloInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (pAllocator != nullptr)
    {
        CAutoLock lock(m_pLock); // pin lock (the filter lock): the allocator swap
        m_pAllocator = pAllocator;
        m_bReadOnly = bReadOnly;
    }
    // The reconnect mark is cleared even for a null allocator, though such a call keeps the old
    // allocator and sends no notification.
    m_reconnectPending = FALSE;
    if (pAllocator == nullptr)
        return E_POINTER;
    if (CVeloBaseFilter* filter = VeloFilter())
        filter->NotifyConnection(TRUE);
    return S_OK;
}

// IVqxPin: input side. The description and the flag come from upstream, the
// demand goes upstream.

STDMETHODIMP CVeloInputPin::SetStreamDescription(IVqxStreamDescription* pDescription)
{
    if (!IsStopped())
        return E_FAIL;
    // Null is valid and leaves the pin without a description; the filter is notified in that case
    // too.
    ReplaceDescription(pDescription);
    if (CVeloBaseFilter* filter = VeloFilter())
        filter->OnPinDescriptionChanged(this);
    return S_OK;
}

STDMETHODIMP CVeloInputPin::PropagateStreamDescription()
{
    ComPtr<IVqxStreamDescription> description;
    if (const ComPtr<IVqxPin> upstream = FirstVqxPin(PINDIR_INPUT))
        upstream->GetStreamDescription(&description);
    return SetStreamDescription(description.Get());
}

STDMETHODIMP CVeloInputPin::ApplyDescriptionExtension1(ULONG_PTR /*argument*/)
{
    // The description belongs to the upstream output, so the input side refuses to alter it.
    return E_FAIL;
}

STDMETHODIMP CVeloInputPin::ApplyDescriptionExtension2(ULONG_PTR /*argument*/)
{
    return E_FAIL;
}

STDMETHODIMP CVeloInputPin::SetStreamEnabled(BOOL enabled)
{
    // Stored before the filter is told, so a handler that reads the flag sees the new value. The
    // call is made even if the value did not change.
    m_streamEnabled = enabled;
    if (CVeloBaseFilter* filter = VeloFilter())
        filter->OnInputStreamEnabledChanged(this, enabled);
    return S_OK;
}

STDMETHODIMP CVeloInputPin::PropagateStreamEnabled()
{
    // Without a framework pin upstream the stream is enabled.
    BOOL enabled = TRUE;
    if (const ComPtr<IVqxPin> upstream = FirstVqxPin(PINDIR_INPUT))
    {
        BOOL value = TRUE;
        if (SUCCEEDED(upstream->GetStreamEnabled(&value)))
            enabled = value;
    }
    return SetStreamEnabled(enabled);
}

STDMETHODIMP CVeloInputPin::SetDemand(ULONG demand)
{
    // Kept even if passing it on fails, so a later PropagateDemand can send it again.
    m_demand = demand;
    return PropagateDemand();
}

STDMETHODIMP CVeloInputPin::PropagateDemand()
{
    return ForEachVqxPin(PINDIR_INPUT, [&](IVqxPin& pin) { return pin.SetDemand(m_demand); });
}
