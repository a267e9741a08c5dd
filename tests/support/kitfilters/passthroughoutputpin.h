#pragma once
// The pass-through filter's output pin: proposes the input's media type,
// sizes its buffers like the input allocator's, and answers seeking through
// the platform's seeking pass-through, aggregated with the pin as its owner.

#include <wrl/client.h>

#include "streams.h"

class CPassThroughFilter;

class CPassThroughOutputPin : public CBaseOutputPin
{
public:
    CPassThroughOutputPin(CPassThroughFilter* pFilter, HRESULT* phr);
    ~CPassThroughOutputPin() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;

    IMemAllocator* Allocator() const { return m_pAllocator; }
    // A failure CompleteConnect returns after the kit's allocator negotiation.
    void FailCompleteConnectWith(HRESULT hr) { m_hrCompleteConnect = hr; }
    // Whether the output pin's own type list is tried first when connecting.
    void TryMyTypesFirst(bool first) { m_bTryMyTypesFirst = first; }

private:
    CPassThroughFilter* const m_pPassThrough;
    HRESULT m_hrCompleteConnect = S_OK;
    Microsoft::WRL::ComPtr<IUnknown> m_pPosition; // the seeking pass-through's inner unknown
};
