#pragma once
// A filter graph of the tests' own that a filter joins through
// JoinFilterGraph: it records reconnection requests and events, and does
// nothing else.

#include <vector>

#include <windows.h>
#include <strmif.h>

#include "streams.h"

class CRecordingGraph
    : public IFilterGraph2
    , public IMediaEventSink
{
public:
    struct Request
    {
        IPin* pin; // not referenced
        bool withType;
    };

    CRecordingGraph() = default;
    virtual ~CRecordingGraph() = default;
    CRecordingGraph(const CRecordingGraph&) = delete;
    CRecordingGraph& operator=(const CRecordingGraph&) = delete;

    const std::vector<Request>& Requests() const { return m_requests; }
    // The codes of the events the filters sent, in order.
    std::vector<long> Events() const;
    // The first parameter of each event, in the same order.
    std::vector<LONG_PTR> EventParams() const;

    // IUnknown: the object lives on the test's stack.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin* pin) override;
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    // IGraphBuilder
    STDMETHODIMP Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Abort() override { return E_NOTIMPL; }
    STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }

    // IFilterGraph2
    STDMETHODIMP AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }

    // IMediaEventSink, called on streaming threads.
    STDMETHODIMP Notify(long code, LONG_PTR, LONG_PTR) override;

private:
    std::vector<Request> m_requests;
    mutable CCritSec m_eventsLock; // the events, sent from streaming threads
    std::vector<long> m_events;
    std::vector<LONG_PTR> m_eventParams;
};
