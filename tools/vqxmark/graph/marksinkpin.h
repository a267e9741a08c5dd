#pragma once
// The sink's input pin: takes the change filter's 8-bit marks and hands
// each received sample's bytes to the sink.

#include "veloinputpin.h"

#include <span>

namespace Velotra::Mark
{

// The pin's view of the sink filter that owns it: where the marks and the
// end of the stream go (the streaming thread's calls).
class CVqxMarkSinkOwner
{
public:
    virtual HRESULT TakeMarks(std::span<const BYTE> marks) = 0;
    virtual void OnEndOfStream() = 0;

protected:
    ~CVqxMarkSinkOwner() = default;
};

class CVqxMarkSinkPin final : public CVeloInputPin
{
public:
    // owner is filter, which outlives the pin.
    CVqxMarkSinkPin(LPCWSTR objectName, CVeloBaseFilter* filter, CVqxMarkSinkOwner& owner, HRESULT* phr,
                    LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;

private:
    CVqxMarkSinkOwner* const m_pSink;
};

} // namespace Velotra::Mark
