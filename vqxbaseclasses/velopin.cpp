/*
 * Answers the pin calls that input and output pins share, mostly from the pin's own fields and
 * description holder. Whatever depends on the pin's place in the filter or on neighbouring pins
 * (the id, a reconnect, the graph walk) goes to the owning filter. Reference counting runs through
 * PinReference, so a caller's AddRef and Release reach pin and filter together.
 */
#include "velopin.h"

#include "velobasefilter.h"
#include "velopinreference.h"

using Microsoft::WRL::ComPtr;

template <typename KitPin>
CVeloPin<KitPin>::CVeloPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
                           BOOL streamEnabled)
    : KitPin(objectName, filter, lock, phr, pinName)
    , m_streamEnabled(streamEnabled)
{
}

template <typename KitPin>
BOOL CVeloPin<KitPin>::IsStreamEnabled()
{
    return m_streamEnabled;
}

// Reads the flag through the virtual IsStreamEnabled, so a derived pin's override also decides
// what neighbours see.
template <typename KitPin>
STDMETHODIMP CVeloPin<KitPin>::GetStreamEnabled(BOOL* pEnabled)
{
    if (pEnabled == nullptr)
        return E_POINTER;
    *pEnabled = IsStreamEnabled();
    return S_OK;
}

template <typename KitPin>
CVeloBaseFilter* CVeloPin<KitPin>::VeloFilter() const
{
    // Framework pins are created only by framework filters.
    return static_cast<CVeloBaseFilter*>(this->m_pFilter);
}

template <typename KitPin>
STDMETHODIMP CVeloPin<KitPin>::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // GetInterface calls AddRef through the pointer it returns; here that slot is
    // NonDelegatingAddRef, so this reference holds the filter as well.
    if (riid == IID_IVqxObject)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)), ppv);
    if (riid == IID_IVqxPin)
        return GetInterface(static_cast<IVqxPin*>(this), ppv);
    return KitPin::NonDelegatingQueryInterface(riid, ppv);
}

template <typename KitPin>
STDMETHODIMP_(ULONG)
CVeloPin<KitPin>::NonDelegatingAddRef()
{
    return Velotra::PinReference::AddCaller(*this, this->m_pFilter);
}

template <typename KitPin>
STDMETHODIMP_(ULONG)
CVeloPin<KitPin>::NonDelegatingRelease()
{
    // The pin may be destroyed when this returns, so no member may be touched afterwards.
    return Velotra::PinReference::ReleaseCaller(*this, this->m_pFilter);
}

template <typename KitPin>
STDMETHODIMP CVeloPin<KitPin>::QueryId(LPWSTR* Id)
{
    CVeloBaseFilter* filter = VeloFilter();
    return filter != nullptr ? filter->QueryPinId(this, Id) : E_UNEXPECTED;
}

template <typename KitPin>
HRESULT CVeloPin<KitPin>::RequestReconnect(const AM_MEDIA_TYPE* pmt)
{
    // One request until the mark is cleared: the graph may reconnect
    // synchronously and come back here before ReconnectPin returns.
    if (m_reconnectPending)
        return S_OK;
    m_reconnectPending = TRUE;
    if (this->m_pFilter == nullptr)
        return E_NOINTERFACE;
    // The mark stays set whatever ReconnectPin answers; later requests return S_OK until it is
    // cleared.
    return this->m_pFilter->ReconnectPin(this, pmt);
}

template <typename KitPin>
STDMETHODIMP CVeloPin<KitPin>::GetStreamDescription(IVqxStreamDescription** ppDescription)
{
    return CopyDescription(ppDescription);
}

template <typename KitPin>
STDMETHODIMP CVeloPin<KitPin>::GetDescriptionExtension1(IUnknown** ppExtension)
{
    return QueryDescription(IID_IVqxDescriptionExtension1, ppExtension);
}

template <typename KitPin>
STDMETHODIMP CVeloPin<KitPin>::GetDescriptionExtension2(IUnknown** ppExtension)
{
    return QueryDescription(IID_IVqxDescriptionExtension2, ppExtension);
}

template <typename KitPin>
STDMETHODIMP CVeloPin<KitPin>::GetDemand(ULONG* pDemand)
{
    if (pDemand == nullptr)
        return E_POINTER;
    *pDemand = m_demand;
    return S_OK;
}

// Without a filter, pins is left untouched; ForEachVqxPin then makes no call and returns
// E_UNEXPECTED.
template <typename KitPin>
HRESULT CVeloPin<KitPin>::FindVqxPins(PIN_DIRECTION direction, std::vector<ComPtr<IVqxPin>>& pins)
{
    CVeloBaseFilter* filter = VeloFilter();
    return filter != nullptr ? filter->FindVqxPins(direction, this, pins) : E_UNEXPECTED;
}

template <typename KitPin>
ComPtr<IVqxPin> CVeloPin<KitPin>::FirstVqxPin(PIN_DIRECTION direction)
{
    std::vector<ComPtr<IVqxPin>> pins;
    if (FAILED(FindVqxPins(direction, pins)) || pins.empty())
        return nullptr;
    // The returned ComPtr takes its own reference before the vector drops its references.
    return pins.front();
}

// The member bodies are visible only in this file, so another KitPin needs its own instantiation
// here to link.
template class CVeloPin<CBaseInputPin>;
template class CVeloPin<CBaseOutputPin>;
