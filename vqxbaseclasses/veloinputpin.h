#pragma once
// The framework's input pin: the kit's input pin with its own reference count,
// the framework allocator, an upstream check, the IVqxPin settings pulled at
// connection, connection notifications and the stream-enabled gate on receive.

#include <vector>

#include <windows.h>
#include <wrl/client.h>

#include "streams.h"
#include "vqxinterfaces.h"
#include "velodescriptionholder.h"

class CVeloBaseFilter;

class CVeloInputPin : public CBaseInputPin, public IVqxPin, public CVeloDescriptionHolder
{
public:
    CVeloInputPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
    ~CVeloInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // A framework pin is its own object, with its own reference count; a
    // caller's reference also holds the filter (velopinreference.h).
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // CBasePin / CBaseInputPin
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CheckStreaming() override;

    virtual BOOL IsStreamEnabled();
    virtual HRESULT RequestReconnect(const AM_MEDIA_TYPE* pmt);
    virtual HRESULT CheckUpstreamConnection(IPin* pPin);

    // IPin
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;

    // IVqxPin
    STDMETHODIMP GetStreamDescription(IVqxStreamDescription** ppDescription) override;
    STDMETHODIMP SetStreamDescription(IVqxStreamDescription* pDescription) override;
    STDMETHODIMP PropagateStreamDescription() override;
    STDMETHODIMP GetDescriptionExtension1(IUnknown** ppExtension) override;
    STDMETHODIMP ApplyDescriptionExtension1(ULONG_PTR argument) override;
    STDMETHODIMP GetDescriptionExtension2(IUnknown** ppExtension) override;
    STDMETHODIMP ApplyDescriptionExtension2(ULONG_PTR argument) override;
    STDMETHODIMP GetStreamEnabled(BOOL* pEnabled) override;
    STDMETHODIMP SetStreamEnabled(BOOL enabled) override;
    STDMETHODIMP PropagateStreamEnabled() override;
    STDMETHODIMP GetDemand(ULONG* pDemand) override;
    STDMETHODIMP SetDemand(ULONG demand) override;
    STDMETHODIMP PropagateDemand() override;

    // The pin's settings, for the filter and for tests.
    BOOL IsReconnectPending() const { return m_reconnectPending; }
    IMemAllocator* Allocator() const { return m_pAllocator; }
    // The properties of the sample being received, recorded by the kit's Receive.
    const AM_SAMPLE2_PROPERTIES* SampleProps() const { return &m_SampleProps; }

protected:
    CVeloBaseFilter* VeloFilter() const;
    // The nearest framework pins upstream (PINDIR_INPUT) of this pin.
    HRESULT FindVqxPins(PIN_DIRECTION direction, std::vector<Microsoft::WRL::ComPtr<IVqxPin>>& pins);

    BOOL m_streamEnabled = FALSE;
    BOOL m_reconnectPending = FALSE;
    ULONG m_demand = 0;
};
