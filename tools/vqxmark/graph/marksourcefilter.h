#pragma once
// The tool's source: a framework filter with one output pin that plays a
// signal file into the graph, from Pause, on a thread of its own.

#include "graph/marksourcepin.h"
#include "graph/runfailure.h"
#include "signalmapping.h"
#include "input/signalreader.h"

#include "velobasefilter.h"

#include <cstdint>
#include <string>

namespace Velotra::Mark
{

// {7BC0CDB9-ED56-4C8D-8839-A6C8C3130AAF}
inline constexpr GUID CLSID_VqxMarkSource = {
    0x7bc0cdb9, 0xed56, 0x4c8d, {0x88, 0x39, 0xa6, 0xc8, 0xc3, 0x13, 0x0a, 0xaf}};

class CVqxMarkSourceFilter final
    : public CVeloBaseFilter
    , public CVqxMarkSourceOwner
{
public:
    // Values per media sample: the bound on what one sample holds.
    static constexpr ULONG kValuesPerSample = 262144;
    // The largest sample: far above what 64-bit values take, far below a LONG.
    static constexpr std::uint64_t kMaxSampleBytes = 64ull << 20;

    // The object starts with one reference, held by the creator. phr gets
    // the result of creating the output pin (its stream description comes
    // from VqxComponents.dll; E_INVALIDARG: the values are too wide). The
    // reader, the plot and the events (either may be null) must outlive the
    // filter's streaming. adapterLayout: the reader hands out whole frames
    // for the signal adapter, which makes of them what the layout says; null:
    // the channel's values as they are.
    CVqxMarkSourceFilter(CVqxSignalReader& reader, CVqxSvgPlot* plot, CVqxEventsWriter* events,
                         const SignalMapping::Layout* adapterLayout, HRESULT* phr);

    int GetPinCount() override;
    HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloInputPin** ppPin) override;
    HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) override;

    CVqxMarkSourcePin* Pin();

    // CVqxMarkSourceOwner: what the pin plays.
    const CMediaType& Type() const override { return m_type; }
    CVqxSignalReader& Reader() override { return m_reader; }
    CVqxSvgPlot* Plot() override { return m_plot; }
    CVqxEventsWriter* Events() override { return m_events; }
    ULONG SampleBytes() const override { return m_sampleBytes; }
    void ReportFailure(HRESULT hr, const std::wstring& text) override;

    HRESULT Failure(std::wstring* text) const { return m_failure.Get(text); }

private:
    CVqxSignalReader& m_reader;
    CVqxSvgPlot* const m_plot;
    CVqxEventsWriter* const m_events;
    CMediaType m_type;
    ULONG m_sampleBytes = 0;
    CVqxRunFailure m_failure;
};

} // namespace Velotra::Mark
