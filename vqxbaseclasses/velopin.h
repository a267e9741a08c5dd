#pragma once
// What the framework's input and output pins share over the kit's pin: their
// own COM identity and reference count, the IVqxPin half that is the same on
// both sides, the pin id, the reconnect request and the graph walk for the
// nearest framework pins. KitPin is CBaseInputPin or CBaseOutputPin; both are
// instantiated once, in velopin.cpp.
//
// Locks: nothing here takes one; each step runs under what its caller holds
//   (the pin's lock is the filter lock, which the kit holds while connecting).
// Fields: m_demand, m_reconnectPending, m_streamEnabled: no lock; written on
//   the application thread, during connection and by the IVqxPin calls of
//   neighbouring filters.

#include <vector>

#include <windows.h>
#include <wrl/client.h>

#include "streams.h"
#include "vqxinterfaces.h"
#include "velodescriptionholder.h"

class CVeloBaseFilter;

template <typename KitPin>
class CVeloPin
    : public KitPin
    , public IVqxPin
    , public CVeloDescriptionHolder
{
public:
    // streamEnabled: the stream-enabled flag a new pin starts with.
    CVeloPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
             BOOL streamEnabled);

    using KitPin::GetOwner; // named by DECLARE_IUNKNOWN in this template
    DECLARE_IUNKNOWN
    // IVqxObject (the pin's own identity) and IVqxPin, then the kit's set.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // A framework pin is its own object, with its own reference count; a
    // caller's reference also holds the filter (velopinreference.h).
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin: the pin's position in the filter's pin order plus 1.
    STDMETHODIMP QueryId(LPWSTR* Id) override;

    // Optional. Asks the graph once to reconnect this pin with pmt (the kit's
    // ReconnectPin); a second request before the mark is cleared (the input
    // pin's NotifyAllocator, the output pin's Connect) only answers S_OK.
    // Application thread; the caller's locks.
    virtual HRESULT RequestReconnect(const AM_MEDIA_TYPE* pmt);

    // IVqxPin, the half both directions answer alike; no lock.
    STDMETHODIMP GetStreamDescription(IVqxStreamDescription** ppDescription) override;
    STDMETHODIMP GetDescriptionExtension1(IUnknown** ppExtension) override;
    STDMETHODIMP GetDescriptionExtension2(IUnknown** ppExtension) override;
    STDMETHODIMP GetDemand(ULONG* pDemand) override;
    STDMETHODIMP GetStreamEnabled(BOOL* pEnabled) override;

    // Optional: the stream-enabled flag (an input takes samples, an output
    // commits and delivers, only while it is TRUE).
    virtual BOOL IsStreamEnabled();

    BOOL IsReconnectPending() const { return m_reconnectPending; }

protected:
    CVeloBaseFilter* VeloFilter() const;
    // The nearest framework pins upstream (PINDIR_INPUT) or downstream
    // (PINDIR_OUTPUT) of this pin, through the filter's graph walk.
    HRESULT FindVqxPins(PIN_DIRECTION direction, std::vector<Microsoft::WRL::ComPtr<IVqxPin>>& pins);
    // call(IVqxPin&) on each of those pins in turn, up to the first failure,
    // which it returns; the walk's own result when there are none.
    template <typename Call>
    HRESULT ForEachVqxPin(PIN_DIRECTION direction, Call&& call)
    {
        std::vector<Microsoft::WRL::ComPtr<IVqxPin>> pins;
        HRESULT hr = FindVqxPins(direction, pins);
        for (const auto& pin : pins)
        {
            hr = call(*pin.Get());
            if (FAILED(hr))
                break;
        }
        return hr;
    }
    // The first of those pins, or NULL when the walk finds none or fails.
    Microsoft::WRL::ComPtr<IVqxPin> FirstVqxPin(PIN_DIRECTION direction);

    BOOL m_reconnectPending = FALSE;
    ULONG m_demand = 0;
    // No lock: set on the application thread (connection, IVqxPin calls,
    // Pause), read on the streaming thread.
    BOOL m_streamEnabled;
};

extern template class CVeloPin<CBaseInputPin>;
extern template class CVeloPin<CBaseOutputPin>;
