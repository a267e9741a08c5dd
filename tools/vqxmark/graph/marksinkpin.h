#pragma once
// The sink's input pin: takes the change filter's 8-bit marks and hands
// each received sample's bytes to the sink.

#include "veloinputpin.h"

namespace Velotra::Mark
{

class CVqxMarkSinkFilter;

class CVqxMarkSinkPin final : public CVeloInputPin
{
public:
    CVqxMarkSinkPin(LPCWSTR objectName, CVqxMarkSinkFilter* filter, HRESULT* phr, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;

private:
    CVqxMarkSinkFilter* const m_pSink;
};

} // namespace Velotra::Mark
