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

// Locks: the pin's lock is the filter lock (m_pLock == FilterLock()). The
//   kit holds it across ReceiveConnection (CheckConnect, CheckMediaType,
//   SetMediaType, CompleteConnect) and Disconnect (BreakConnect);
//   NotifyAllocator, BeginFlush and EndFlush take it for their marks.
//   Receive takes no lock here: a filter that needs one around its samples
//   takes the streaming lock (the transform input pin does).
// Required: CheckMediaType (kit; S_OK accepts, anything else refuses).
// Optional, with the default:
//   CheckConnect: CheckUpstreamConnection, then the kit's direction check.
//   CheckUpstreamConnection: accepts a framework pin upstream, and a foreign
//     filter with at most one input; one with more is judged by the upstream
//     side of its second input.
//   SetMediaType: E_FAIL unless stopped; the type, then the upstream
//     description pulled (PropagateStreamDescription).
//   BreakConnect: E_FAIL unless stopped; allocator decommitted and released,
//     description dropped and OnPinDescriptionChanged.
//   CompleteConnect, GetMediaType, Active, Run (kit): S_OK, E_UNEXPECTED,
//     S_OK, S_OK. Inactive (kit): marks cleared, allocator decommitted.
//   CheckStreaming: stopped VFW_E_WRONG_STATE, a run-time error (while not
//     flushing) VFW_E_RUNTIME_ERROR, stream disabled S_FALSE (the sample is
//     dropped without an error), else S_OK; a flush refuses nothing here.
//   Receive (kit): CheckStreaming, the sample's properties (SampleProps), and
//     the refusal of a type change CheckMediaType does not take; a derived pin
//     calls it first and takes the sample on S_OK.
//   EndOfStream, NewSegment (kit): S_OK; the segment stored.
//   BeginFlush, EndFlush: the flushing mark (and at the end the run-time
//     error mark) only; a pin that passes flushes on overrides them.
//   GetAllocator: the pin's allocator (pin lock), a framework allocator
//     created on first demand; callers racing on a fresh pin all get the one
//     the pin keeps.
//   GetAllocatorRequirements (kit): E_NOTIMPL. NotifyAllocator: the
//     allocator taken, the reconnect mark cleared, connection notification 1.
//   IsStreamEnabled (starts FALSE), RequestReconnect: CVeloPin.
// Runs under (thread):
//   CheckConnect, CheckUpstreamConnection, CheckMediaType, SetMediaType,
//   CompleteConnect, BreakConnect: filter lock, application thread.
//   CheckMediaType also with no lock from a neighbour's QueryAccept, and on
//   the streaming thread in the kit's Receive when a sample changes type.
//   Receive, CheckStreaming, EndOfStream, NewSegment: upstream's streaming
//   thread, no lock of this class.
//   GetAllocator, GetAllocatorRequirements, NotifyAllocator: the application
//   thread while upstream connects; no lock held on entry.
//   BeginFlush, EndFlush: the upstream caller's thread.
//   Active, Inactive, Run: filter lock, from the filter's state change.
//   IVqxPin: no lock, application thread (velopin.h).
// On connection: the filter's CheckReceiveConnection (no lock); the kit's
//   ReceiveConnection under the filter lock: CheckConnect, CheckMediaType,
//   SetMediaType, CompleteConnect (a failure: BreakConnect); then
//   PropagateStreamEnabled. Upstream then asks GetAllocatorRequirements,
//   GetAllocator and NotifyAllocator.
// On disconnection: the kit's Disconnect (filter lock): VFW_E_NOT_STOPPED
//   unless stopped, BreakConnect; then connection notification 0, also when
//   the pin was not connected.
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
    STDMETHODIMP SetStreamEnabled(BOOL enabled) override;
    STDMETHODIMP PropagateStreamEnabled() override;
    STDMETHODIMP SetDemand(ULONG demand) override;
    STDMETHODIMP PropagateDemand() override;

    // The pin's settings, for the filter and for tests.
    IMemAllocator* Allocator() const { return m_pAllocator.Get(); }
    // The properties of the sample being received, recorded by the kit's Receive.
    const AM_SAMPLE2_PROPERTIES* SampleProps() const { return &m_SampleProps; }
};
