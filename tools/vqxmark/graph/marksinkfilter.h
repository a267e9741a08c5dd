#pragma once
// The tool's sink: a framework renderer with one input pin that writes the
// change marks it receives to the marks file, gathers the summary figures
// and the plot's marks, and tells the graph when the stream is complete.

#include "graph/marksinkpin.h"
#include "output/markswriter.h"
#include "output/marksummary.h"
#include "graph/runfailure.h"

#include "velobasefilter.h"

#include <atomic>
#include <cstdint>

namespace Velotra::Mark
{

class CVqxEventsWriter;
class CVqxSvgPlot;

// {F998B367-C9ED-4429-8066-8AC9F2587932}
inline constexpr GUID CLSID_VqxMarkSink = {
    0xf998b367, 0xc9ed, 0x4429, {0x80, 0x66, 0x8a, 0xc9, 0xf2, 0x58, 0x79, 0x32}};

class CVqxMarkSinkFilter final
    : public CVeloBaseFilter
    , public IAMFilterMiscFlags
    , public CVqxMarkSinkOwner
{
public:
    // The object starts with one reference, held by the creator. The marks
    // writer, the plot, the events and the progress counter (all three may
    // be null) must outlive the filter's streaming. The first skip marks are
    // dropped (a range's lead value, marked only to compare its first value).
    CVqxMarkSinkFilter(CVqxMarksWriter& marks, CVqxSvgPlot* plot, CVqxEventsWriter* events,
                       std::atomic<std::uint64_t>* progress, HRESULT* phr, std::uint64_t skip = 0);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    HRESULT CreateInputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloInputPin** ppPin) override;
    HRESULT CreateOutputPin(LPCWSTR objectName, LPCWSTR pinName, int number, CVeloOutputPin** ppPin) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // IAMFilterMiscFlags: the graph counts this filter as a renderer.
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    CVqxMarkSinkPin* Pin();

    // CVqxMarkSinkOwner: the streaming thread's calls through the pin.
    HRESULT TakeMarks(std::span<const BYTE> marks) override;
    void OnEndOfStream() override;

    const MarkFigures& Figures() const { return m_summary.Figures(); }
    bool EndOfStreamSeen() const;
    HRESULT Failure(std::wstring* text) const { return m_failure.Get(text); }

private:
    void SendComplete();

    CVqxMarksWriter& m_marks;
    std::uint64_t m_skip; // streaming thread: marks still to drop
    CVqxSvgPlot* const m_plot;
    CVqxEventsWriter* const m_events;
    std::atomic<std::uint64_t>* const m_progress;
    CVqxMarkSummary m_summary;
    CVqxRunFailure m_failure;
    // Completion: the graph counts EC_COMPLETE only while running, so an end
    // of stream that arrives during Pause is reported when Run comes.
    mutable CCritSec m_csCompletion;
    bool m_running = false;
    bool m_endOfStream = false;
    bool m_completeSent = false;
};

} // namespace Velotra::Mark
