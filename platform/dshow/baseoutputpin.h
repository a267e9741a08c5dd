#pragma once
// An output pin that delivers samples to a downstream IMemInputPin from an
// allocator it negotiates at connection time.

#include <windows.h>
#include <strmif.h>

#include "basepin.h"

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
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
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
    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};
