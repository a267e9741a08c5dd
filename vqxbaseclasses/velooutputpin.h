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
#include "velodescriptionholder.h"

class CVeloBaseFilter;

class CVeloOutputPin : public CBaseOutputPin, public IVqxPin, public CVeloDescriptionHolder
{
public:
    // phr receives the result of creating the pin's own stream description.
    CVeloOutputPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
                   BOOL useOutputQueue);
    ~CVeloOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Counted as the input pin is (velopinreference.h).
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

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
    virtual HRESULT RequestReconnect(const AM_MEDIA_TYPE* pmt);
    virtual void SetUseOutputQueue(BOOL use);
    virtual void SetOutputQueueParameters(BOOL automatic, BOOL always, LONG batchSize, BOOL batchExact,
                                          LONG listSize, DWORD priority);

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;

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

    BOOL IsReconnectPending() const { return m_reconnectPending; }
    IMemAllocator* Allocator() const { return m_pAllocator; }
    IMemInputPin* DownstreamInputPin() const { return m_pInputPin; }
    // The output queue while the pin is active with the queue option on.
    const COutputQueue* OutputQueue() const { return m_pOutputQueue; }

protected:
    CVeloBaseFilter* VeloFilter() const;
    // The nearest framework pins downstream (PINDIR_OUTPUT) of this pin.
    HRESULT FindVqxPins(PIN_DIRECTION direction, std::vector<Microsoft::WRL::ComPtr<IVqxPin>>& pins);
    void DestroyOutputQueue();

    BOOL m_flushing = FALSE;
    BOOL m_reconnectPending = FALSE;
    BOOL m_streamEnabled = TRUE;
    ULONG m_demand = 0;
    BOOL m_queueAuto = TRUE;
    BOOL m_queueAlways = TRUE;
    LONG m_queueBatchSize = 1;
    BOOL m_queueBatchExact = FALSE;
    LONG m_queueListSize = 100;
    DWORD m_queuePriority = THREAD_PRIORITY_NORMAL;
    BOOL m_useOutputQueue;
    COutputQueue* m_pOutputQueue = nullptr;
};
