#pragma once
// The source's output pin: offers the file's media type (and takes the
// reconnection type the change filter asks for), and pushes the file in
// samples of bounded size from Active until the file ends or the pin stops.

#include "input/signalreader.h"

#include "signalmapping.h"
#include "velopushsourcepin.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Velotra::Mark
{

class CVqxEventsWriter;
class CVqxSvgPlot;

// The pin's view of the source filter that owns it: what it plays and where
// its failures go, so that the pin needs no more of the filter than this.
class CVqxMarkSourceOwner
{
public:
    virtual const CMediaType& Type() const = 0;
    virtual CVqxSignalReader& Reader() = 0;
    virtual CVqxSvgPlot* Plot() = 0;
    virtual CVqxEventsWriter* Events() = 0;
    // Bytes of one sample: whole values of the channel played, or whole frames.
    virtual ULONG SampleBytes() const = 0;
    // A failure of the push thread: kept for the caller (the first one wins)
    // and reported to the graph, so that the run ends.
    virtual void ReportFailure(HRESULT hr, const std::wstring& text) = 0;

protected:
    ~CVqxMarkSourceOwner() = default;
};

class CVqxMarkSourcePin final : public CVeloPushSourcePin
{
public:
    // owner is filter, which outlives the pin.
    CVqxMarkSourcePin(LPCWSTR objectName, CVeloBaseFilter* filter, CVqxMarkSourceOwner& owner, HRESULT* phr,
                      LPCWSTR pinName);
    ~CVqxMarkSourcePin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

protected:
    HRESULT StartingPush() override;
    // The next piece of the file read straight into the sample; S_FALSE at its end.
    HRESULT FillSample(IMediaSample* sample) override;
    bool SampleDone(HRESULT hr, PushStep step) override;

private:
    CVqxMarkSourceOwner* const m_pSource;
    std::uint64_t m_frame = 0; // push thread: the first value of the next sample
};

} // namespace Velotra::Mark
