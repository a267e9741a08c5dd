#pragma once
// The framework's output pin: the kit's output pin with its own reference
// count, its own stream description, the framework allocator rule, the
// stream-enabled gate on commit and delivery, an optional output queue, and
// the IVqxPin settings pushed and pulled at connection.

#include <vector>

#include <windows.h>
#include <wrl/client.h>

#include "streams.h"
#include "vqxinterfaces.h"
#include "velopin.h"
#include "veloqueueddelivery.h"

class CVeloBaseFilter;

class CVeloOutputPin : public CVeloPin<CBaseOutputPin>
{
public:
    // phr receives the result of creating the pin's own stream description.
    CVeloOutputPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
                   BOOL useOutputQueue);
    ~CVeloOutputPin() override;

    // CBasePin / CBaseOutputPin
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT Deliver(IMediaSample* pSample) override;
    HRESULT InitAllocator(IMemAllocator** ppAlloc) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    virtual BOOL IsStreamEnabled();
    virtual void SetUseOutputQueue(BOOL use);
    virtual void SetOutputQueueParameters(BOOL automatic, BOOL always, LONG batchSize, BOOL batchExact,
                                          LONG listSize, DWORD priority);

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;

    // IVqxPin, output side (the rest in CVeloPin)
    STDMETHODIMP SetStreamDescription(IVqxStreamDescription* pDescription) override;
    STDMETHODIMP PropagateStreamDescription() override;
    STDMETHODIMP ApplyDescriptionExtension1(ULONG_PTR argument) override;
    STDMETHODIMP ApplyDescriptionExtension2(ULONG_PTR argument) override;
    STDMETHODIMP GetStreamEnabled(BOOL* pEnabled) override;
    STDMETHODIMP SetStreamEnabled(BOOL enabled) override;
    STDMETHODIMP PropagateStreamEnabled() override;
    STDMETHODIMP SetDemand(ULONG demand) override;
    STDMETHODIMP PropagateDemand() override;

    IMemAllocator* Allocator() const { return m_pAllocator; }
    IMemInputPin* DownstreamInputPin() const { return m_pInputPin; }
    // The output queue while the pin is active with the queue option on.
    const COutputQueue* OutputQueue() const { return m_delivery.Queue(); }

protected:
    BOOL m_flushing = FALSE;
    BOOL m_streamEnabled = TRUE;
    CVeloQueuedDelivery m_delivery;
};
