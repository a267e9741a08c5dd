#pragma once
// The framework's input pin: the kit's input pin with its own reference count,
// the framework allocator, an upstream check, the IVqxPin settings pulled at
// connection, connection notifications and the stream-enabled gate on receive.

#include <vector>

#include <windows.h>
#include <wrl/client.h>

#include "streams.h"
#include "vqxinterfaces.h"
#include "velopin.h"

class CVeloBaseFilter;

class CVeloInputPin : public CVeloPin<CBaseInputPin>
{
public:
    CVeloInputPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
    ~CVeloInputPin() override;

    // CBasePin / CBaseInputPin
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CheckStreaming() override;

    virtual BOOL IsStreamEnabled();
    virtual HRESULT CheckUpstreamConnection(IPin* pPin);

    // IPin
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;

    // IVqxPin, input side (the rest in CVeloPin)
    STDMETHODIMP SetStreamDescription(IVqxStreamDescription* pDescription) override;
    STDMETHODIMP PropagateStreamDescription() override;
    STDMETHODIMP ApplyDescriptionExtension1(ULONG_PTR argument) override;
    STDMETHODIMP ApplyDescriptionExtension2(ULONG_PTR argument) override;
    STDMETHODIMP GetStreamEnabled(BOOL* pEnabled) override;
    STDMETHODIMP SetStreamEnabled(BOOL enabled) override;
    STDMETHODIMP PropagateStreamEnabled() override;
    STDMETHODIMP SetDemand(ULONG demand) override;
    STDMETHODIMP PropagateDemand() override;

    // The pin's settings, for the filter and for tests.
    IMemAllocator* Allocator() const { return m_pAllocator; }
    // The properties of the sample being received, recorded by the kit's Receive.
    const AM_SAMPLE2_PROPERTIES* SampleProps() const { return &m_SampleProps; }

protected:
    BOOL m_streamEnabled = FALSE;
};
