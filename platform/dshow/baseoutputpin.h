#pragma once
// An output pin that delivers samples to a downstream IMemInputPin from an
// allocator it negotiates at connection time.

#include <windows.h>
#include <strmif.h>

#include "basepin.h"

// Locks: the pin lock (the filter lock) is held by the connection steps
//   (CheckConnect, CompleteConnect with the allocator negotiation,
//   BreakConnect) and by Active/Inactive (the filter's Pause/Stop). The
//   delivery calls (GetDeliveryBuffer, Deliver, Deliver*) take no lock: they
//   run on the thread that produces samples (upstream's streaming thread or a
//   worker of the derived filter), and m_pAllocator and m_pInputPin change
//   only on connection and disconnection.
// Required: DecideBufferSize (pin lock, on connection): sets the allocator's
//   properties from the request; may be called twice (downstream's allocator,
//   then our own), the second time with the request as the first call left it.
//   And CheckMediaType (from CBasePin).
// Optional: DecideAllocator (default below), InitAllocator (default: a
//   platform memory allocator), CompleteConnect (default: DecideAllocator;
//   an override calls the base or negotiates itself), CheckConnect (default:
//   also requires the peer's IMemInputPin, kept in m_pInputPin), BreakConnect
//   (default: decommits and releases the allocator, then the peer's
//   IMemInputPin; a failing Decommit fails the disconnection and keeps
//   both), Active/Inactive (default:
//   Commit/Decommit, VFW_E_NO_ALLOCATOR without one; Inactive also clears
//   m_bRunTimeError), GetDeliveryBuffer, Deliver and the Deliver* events
//   (defaults: the allocator's GetBuffer, the peer's Receive and IPin calls).
// On connection, after the peer's ReceiveConnection has succeeded:
//   CompleteConnect -> DecideAllocator(m_pInputPin, &m_pAllocator): the peer's
//   GetAllocatorRequirements (cbAlign 0 taken as 1), the peer's GetAllocator,
//   DecideBufferSize, the peer's NotifyAllocator(FALSE); when any of these
//   fails, InitAllocator, DecideBufferSize, NotifyAllocator(FALSE). The
//   allocator is handed out only on success.
class CBaseOutputPin : public CBasePin
{
public:
    CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // Negotiates the allocator with the downstream pin.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The downstream pin's allocator when it offers one and DecideBufferSize
    // accepts it, else one from InitAllocator; the downstream pin is told.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // A platform memory allocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    // Sets the allocator's properties from the downstream pin's request.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;

    // A buffer from the negotiated allocator; E_NOINTERFACE without one.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                      DWORD dwFlags);
    // The downstream pin's Receive; VFW_E_NOT_CONNECTED without one.
    virtual HRESULT Deliver(IMediaSample* pSample);

    // Commit and decommit the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Also requires the downstream pin's IMemInputPin (VFW_E_NO_TRANSPORT).
    HRESULT CheckConnect(IPin* pPin) override;
    // Decommits and releases the allocator and the downstream IMemInputPin.
    HRESULT BreakConnect() override;

    // Stream events come from upstream, never into an output pin: E_UNEXPECTED.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // Pass stream events to the connected pin; VFW_E_NOT_CONNECTED without one.
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    // Written under the pin lock on connection and disconnection, read without
    // it while streaming.
    Microsoft::WRL::ComPtr<IMemAllocator> m_pAllocator;
    Microsoft::WRL::ComPtr<IMemInputPin> m_pInputPin;
};
