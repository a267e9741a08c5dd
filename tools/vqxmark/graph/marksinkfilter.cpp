/*
 * Passes received mark bytes, less the leading ones to be skipped, in turn to the marks file, the
 * optional events list, the summary, the optional plot and the progress counter. The pin calls
 * TakeMarks and OnEndOfStream on the streaming thread, while Pause, Run and Stop control the graph
 * state. Both sides share the completion flags under m_csCompletion, which settle whether
 * OnEndOfStream or Run sends EC_COMPLETE, at most once per stream. A failed write is kept in
 * m_failure and signalled to the graph as EC_ERRORABORT.
 */
#include "graph/marksinkfilter.h"

#include "output/eventswriter.h"
#include "output/svgplot.h"

#include <algorithm>
#include <new>

namespace Velotra::Mark
{

CVqxMarkSinkFilter::CVqxMarkSinkFilter(CVqxMarksWriter& marks, CVqxSvgPlot* plot, CVqxEventsWriter* events,
                                       std::atomic<std::uint64_t>* progress, HRESULT* phr, std::uint64_t skip)
    : CVeloBaseFilter(L"vqxmark sink", nullptr, CLSID_VqxMarkSink)
    , m_marks(marks)
    , m_skip(skip)
    , m_plot(plot)
    , m_events(events)
    , m_progress(progress)
{
    // Taken before the pin is made, so the creator's reference already stands while AddInputPin
    // works with this object.
    NonDelegatingAddRef();
    HRESULT hr = AddInputPin();
    if (SUCCEEDED(hr) && Pin() == nullptr)
        hr = E_UNEXPECTED;
    *phr = hr;
}

STDMETHODIMP CVqxMarkSinkFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CVeloBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CVqxMarkSinkFilter::GetPinCount()
{
    return InputPinCount();
}

HRESULT CVqxMarkSinkFilter::CreateInputPin(LPCWSTR objectName, LPCWSTR, int, CVeloInputPin** ppPin)
{
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CVqxMarkSinkPin(objectName, this, *this, &hr, L"Input");
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    return hr;
}

HRESULT CVqxMarkSinkFilter::CreateOutputPin(LPCWSTR, LPCWSTR, int, CVeloOutputPin**)
{
    return E_NOTIMPL;
}

CVqxMarkSinkPin* CVqxMarkSinkFilter::Pin()
{
    // The cast holds because CreateInputPin makes no other kind of pin; a null result stays null.
    return static_cast<CVqxMarkSinkPin*>(GetInputPin(0));
}

STDMETHODIMP_(ULONG) CVqxMarkSinkFilter::GetMiscFlags()
{
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

STDMETHODIMP CVqxMarkSinkFilter::Stop()
{
    {
        // Cleared before the base class stops, so an end of stream arriving during the stop is
        // recorded but not announced.
        CAutoLock lock(&m_csCompletion); // completion lock: shared with the streaming thread's end of stream
        m_running = false;
    }
    return CVeloBaseFilter::Stop();
}

STDMETHODIMP CVqxMarkSinkFilter::Pause()
{
    CAutoLock filterLock(&m_csFilter); // filter lock: the state read here is the one Pause changes
    {
        CAutoLock lock(&m_csCompletion); // completion lock: shared with the streaming thread's end of stream
        m_running = false;
        // A new stream starts from Stopped; the last one's end stays readable until then.
        if (m_State == State_Stopped)
        {
            m_endOfStream = false;
            m_completeSent = false;
        }
    }
    return CVeloBaseFilter::Pause();
}

STDMETHODIMP CVqxMarkSinkFilter::Run(REFERENCE_TIME tStart)
{
    const HRESULT hr = CVeloBaseFilter::Run(tStart);
    if (FAILED(hr))
        return hr;
    bool send = false;
    {
        CAutoLock lock(&m_csCompletion); // completion lock: shared with the streaming thread's end of stream
        m_running = true;
        // An end of stream that came before m_running was set left m_completeSent false, so it is
        // sent from here. After a later Pause and Run m_completeSent is still true, and nothing is
        // sent twice.
        send = m_endOfStream && !m_completeSent;
        m_completeSent = m_completeSent || send;
    }
    if (send)
        SendComplete();
    return hr;
}

HRESULT CVqxMarkSinkFilter::TakeMarks(std::span<const BYTE> marks)
{
    if (m_skip != 0)
    {
        // The skip may span samples: with m_skip 5 and samples of 3 and 4 marks, the first is
        // dropped whole, leaving 2, and the second loses 2 and passes on its last 2.
        const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, marks.size()));
        m_skip -= dropped;
        marks = marks.subspan(dropped);
        if (marks.empty())
            return S_OK;
    }
    if (!m_marks.Append(marks))
    {
        const HRESULT hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        // Report is true for the first failure alone, so later failing samples raise no further
        // abort event.
        if (m_failure.Report(hr, L"cannot write the marks file (disk full or not writable?)"))
            NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    if (m_events != nullptr && !m_events->AddMarks(marks))
    {
        const HRESULT hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        if (m_failure.Report(hr, m_events->FailureText()))
            NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    // Reached once the writers have taken the marks, so a sample that failed to be written is
    // missing from the figures, the plot and the progress count.
    m_summary.AddSample(marks);
    if (m_plot != nullptr)
        m_plot->AddMarks(marks);
    if (m_progress != nullptr)
        m_progress->fetch_add(marks.size(), std::memory_order_relaxed);
    return S_OK;
}

void CVqxMarkSinkFilter::OnEndOfStream()
{
    bool send = false;
    {
        CAutoLock lock(&m_csCompletion); // completion lock: shared with Run on the graph's thread
        m_endOfStream = true;
        // Decided and marked as sent under the lock, so Run and this method cannot both choose to
        // send; the event itself goes out after the lock is released.
        send = m_running && !m_completeSent;
        m_completeSent = m_completeSent || send;
    }
    if (send)
        SendComplete();
}

bool CVqxMarkSinkFilter::EndOfStreamSeen() const
{
    CAutoLock lock(&m_csCompletion); // completion lock: written by the streaming thread
    return m_endOfStream;
}

void CVqxMarkSinkFilter::SendComplete()
{
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

} // namespace Velotra::Mark
