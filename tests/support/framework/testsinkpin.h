#pragma once
// The test sink's input pin: accepts the sink's media types and records every
// sample, end of stream, flush and segment that gets through the framework's
// checks.

#include <wrl/client.h>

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
    HRESULT Inactive() override;

private:
    CTestSinkFilter* const m_pSink;
    Microsoft::WRL::ComPtr<IMediaSample> m_held; // streaming lock: the sample kept (holdLastSample)
};
