/*
 * Answers the two graph interfaces it implements and keeps what filters send through them for a
 * test to read back. Events are guarded by a lock and read as copies; reconnection requests are
 * stored without one.
 */
#include "recordinggraph.h"

STDMETHODIMP CRecordingGraph::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // Both bases contain IUnknown, so it must come from the same cast each time to keep one COM
    // identity.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2)
    {
        *ppv = static_cast<IFilterGraph2*>(this);
        return S_OK;
    }
    if (riid == IID_IMediaEventSink)
    {
        *ppv = static_cast<IMediaEventSink*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CRecordingGraph::Reconnect(IPin* pin)
{
    m_requests.push_back({pin, false});
    return S_OK;
}

STDMETHODIMP CRecordingGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* pmt)
{
    m_requests.push_back({pin, pmt != nullptr});
    return S_OK;
}

STDMETHODIMP CRecordingGraph::Notify(long code, LONG_PTR param1, LONG_PTR)
{
    CAutoLock lock(&m_eventsLock); // events lock: read by the test thread
    // Code and parameter go in under one lock, so equal indexes describe the same event.
    m_events.push_back(code);
    m_eventParams.push_back(param1);
    return S_OK;
}

std::vector<long> CRecordingGraph::Events() const
{
    CAutoLock lock(&m_eventsLock); // events lock: written by streaming threads
    std::vector<long> events = m_events;
    return events;
}

std::vector<LONG_PTR> CRecordingGraph::EventParams() const
{
    CAutoLock lock(&m_eventsLock); // events lock: written by streaming threads
    std::vector<LONG_PTR> params = m_eventParams;
    return params;
}
