#pragma once
// The test sink's input pin: accepts the sink's media types and records every
// sample, end of stream, flush and segment that gets through the framework's
// checks.

#include <wrl/client.h>

#include "hostileallocator.h"
#include "veloinputpin.h"

class CTestSinkFilter;

class CTestSinkPin : public CVeloInputPin
{
public:
    CTestSinkPin(LPCWSTR objectName, CTestSinkFilter* filter, HRESULT* phr, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* pmt) override;

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // With allocatorCap set, an allocator that caps its grants, made once.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT Inactive() override;

    // The capping allocator the pin hands out; null without allocatorCap.
    const CHostileAllocator* CappingAllocator() const { return m_capping.Get(); }

private:
    CTestSinkFilter* const m_pSink;
    Microsoft::WRL::ComPtr<CHostileAllocator> m_capping; // filter lock
    Microsoft::WRL::ComPtr<IMediaSample> m_held;         // streaming lock: the sample kept (holdLastSample)
    std::size_t m_received = 0;                          // streaming lock: the samples received
};
