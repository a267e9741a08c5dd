#pragma once
// The source's output pin: offers the file's media type (and takes the
// reconnection type the change filter asks for), and pushes the file in
// samples of bounded size from Active until the file ends or the pin stops.

#include "velopushsourcepin.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Velotra::Mark
{

class CVqxMarkSourceFilter;
class CVqxSvgPlot;

class CVqxMarkSourcePin final : public CVeloPushSourcePin
{
public:
    CVqxMarkSourcePin(LPCWSTR objectName, CVqxMarkSourceFilter* filter, HRESULT* phr, LPCWSTR pinName);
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
    CVqxMarkSourceFilter* const m_pSource;
    // The signal as the filter is given it, for the plot (push thread).
    void AddToPlot(CVqxSvgPlot& plot, std::span<const BYTE> played);

    std::uint64_t m_frame = 0;      // push thread: the first value of the next sample
    std::vector<BYTE> m_plotValues; // push thread: a sample's mapped values, for the plot
};

} // namespace Velotra::Mark
