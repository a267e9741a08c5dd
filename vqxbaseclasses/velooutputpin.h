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

// Locks: the pin's lock is the filter lock. The kit holds it across Connect
//   (CheckConnect, CheckMediaType, SetMediaType, the downstream
//   ReceiveConnection, CompleteConnect) and Disconnect (BreakConnect); the
//   filter's Pause and Stop hold it across Active and Inactive. Deliver and
//   the Deliver* events take no lock; the queue they may use is started and
//   ended under the filter lock, so a filter ends its deliveries before the
//   pin's Inactive (veloqueueddelivery.h).
// Required: CheckMediaType, DecideBufferSize (kit).
// Optional, with the default:
//   GetMediaType (kit): E_UNEXPECTED, nothing proposed.
//   SetMediaType, CheckConnect, BreakConnect (kit): the type copied; the
//     direction and the downstream IMemInputPin; allocator decommitted and
//     released with the downstream pin.
//   CompleteConnect: DecideAllocator, connection notification 1, then the
//     stream-enabled flag pushed and the demand pulled downstream.
//   DecideAllocator: downstream's allocator when it is a framework allocator
//     that DecideBufferSize accepts, else InitAllocator's (CLSID_VqxMemAllocator).
//   Active: nothing while the stream is disabled or unconnected; else the
//     queue started (when the option is on) and the allocator committed.
//   Inactive: queue ended, run-time error mark cleared, allocator decommitted.
//   Deliver: S_OK and nothing sent while disabled; else queue or downstream.
//   DeliverEndOfStream, DeliverBeginFlush, DeliverEndFlush (one each way per
//     flush), DeliverNewSegment: to the queue or the connected pin.
//   IsStreamEnabled (starts TRUE), RequestReconnect: CVeloPin.
//   SetUseOutputQueue, SetOutputQueueParameters: stored for the next Active.
// Runs under (thread):
//   Connect's steps (CheckConnect, CheckMediaType, SetMediaType,
//   CompleteConnect with DecideAllocator, DecideBufferSize, InitAllocator),
//   BreakConnect: filter lock, application thread.
//   Active, Inactive: filter lock, the filter's Pause and Stop.
//   Deliver, Deliver*, GetDeliveryBuffer: no lock, the streaming thread (the
//   transform filter also sends an end of stream from Pause, under the
//   filter lock on the application thread).
//   IVqxPin: no lock, application thread (velopin.h).
// On connection (Connect): the reconnect mark cleared; the kit, under the
//   filter lock, for each type tried: CheckConnect, CheckMediaType,
//   SetMediaType, downstream's ReceiveConnection, CompleteConnect
//   (DecideAllocator: downstream's GetAllocatorRequirements and GetAllocator,
//   DecideBufferSize, downstream's NotifyAllocator; connection notification;
//   PropagateStreamEnabled; PropagateDemand). A failure: downstream's
//   Disconnect, BreakConnect.
// On disconnection: the kit's Disconnect (filter lock): VFW_E_NOT_STOPPED
//   unless stopped, BreakConnect; then connection notification 0 and the
//   demand 0, also when the pin was not connected.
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

    virtual void SetUseOutputQueue(BOOL use);
    virtual void SetOutputQueueParameters(BOOL automatic, BOOL always, LONG batchSize, BOOL batchExact, LONG listSize,
                                          DWORD priority);

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;

    // IVqxPin, output side (the rest in CVeloPin)
    STDMETHODIMP SetStreamDescription(IVqxStreamDescription* pDescription) override;
    STDMETHODIMP PropagateStreamDescription() override;
    STDMETHODIMP ApplyDescriptionExtension1(ULONG_PTR argument) override;
    STDMETHODIMP ApplyDescriptionExtension2(ULONG_PTR argument) override;
    STDMETHODIMP SetStreamEnabled(BOOL enabled) override;
    STDMETHODIMP PropagateStreamEnabled() override;
    STDMETHODIMP SetDemand(ULONG demand) override;
    STDMETHODIMP PropagateDemand() override;

    IMemAllocator* Allocator() const { return m_pAllocator.Get(); }
    IMemInputPin* DownstreamInputPin() const { return m_pInputPin.Get(); }
    // The output queue while the pin is active with the queue option on.
    const COutputQueue* OutputQueue() const { return m_delivery.Queue(); }

protected:
    BOOL m_flushing = FALSE;        // the caller's lock (the transform filter's: the filter lock)
    CVeloQueuedDelivery m_delivery; // started and ended under the filter lock
};
