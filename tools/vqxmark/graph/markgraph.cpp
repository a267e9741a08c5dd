#include "graph/markgraph.h"

#include "graph/fileplan.h"
#include "graph/graphdescription.h"
#include "graph/graphteardown.h"
#include "graph/marksinkfilter.h"
#include "graph/marksinkpin.h"
#include "graph/marksourcefilter.h"
#include "graph/marksourcepin.h"
#include "mediatypepolicy.h"
#include "console/runinterrupt.h"
#include "input/signalreader.h"
#include "console/usertext.h"

#include "adopt.h"
#include "diagnostics/veloraise.h"
#include "firstpin.h"
#include "vqxinterfaces.h"

#include <control.h>
#include <evcode.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace Velotra::Mark
{
namespace
{

constexpr LONG kEventWaitMs = 200;

// The graph and its filters; the destructor stops the graph and removes the
// filters, so every reference is gone before it returns.
class CGraph
{
public:
    ~CGraph()
    {
        StopAndEmptyGraph(m_graph.Get(), m_control.Get(),
                          {m_source.Get(), m_adapter.Get(), m_filter.Get(), m_sink.Get()});
    }

    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaEvent> m_events;
    ComPtr<IBaseFilter> m_source;
    ComPtr<IBaseFilter> m_adapter; // null when the file needs none
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IBaseFilter> m_sink;
    CVqxMarkSourceFilter* m_sourceFilter = nullptr; // m_source's object
    CVqxMarkSinkFilter* m_sinkFilter = nullptr;     // m_sink's object
};

[[noreturn]] void ThrowNotRegisteredOr(HRESULT hr, const wchar_t* what, const std::wstring& otherwise)
{
    if (hr == REGDB_E_CLASSNOTREG)
        VELO_THROW(NotRegisteredText(what));
    VELO_THROW_ARGS(L"%1: %2", otherwise, HResultText(hr));
}

void CreateManager(CGraph& g)
{
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.m_graph));
    if (FAILED(hr))
        VELO_THROW_ARGS(L"cannot create the filter graph manager: %1", HResultText(hr));
    VELO_THROW_IF_FAILED(g.m_graph.As(&g.m_control));
    // control.h declares no __uuidof for IMediaEvent.
    VELO_THROW_IF_FAILED(
        g.m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(g.m_events.GetAddressOf())));
}

void CreateSource(CGraph& g, CVqxSignalReader& reader, const FilePlan* adapter, const GraphWatchers& watchers)
{
    // The source's pin holds a stream description of VqxComponents.dll.
    HRESULT hr = S_OK;
    g.m_sourceFilter = new CVqxMarkSourceFilter(reader, watchers.plot, watchers.events,
                                                adapter != nullptr ? &adapter->layout : nullptr, &hr);
    g.m_source = Velotra::Adopt(static_cast<IBaseFilter*>(g.m_sourceFilter)); // the creation reference
    if (FAILED(hr))
        ThrowNotRegisteredOr(hr, L"The stream description of VqxComponents.dll", L"cannot create the source");
}

void CreateFilter(CGraph& g)
{
    const HRESULT hr =
        CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.m_filter));
    if (FAILED(hr))
        ThrowNotRegisteredOr(hr, L"The filter \"Velotra ChangeDetection\"", L"cannot create the filter");
}

void CreateAdapter(CGraph& g, unsigned channel)
{
    const HRESULT hr =
        CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.m_adapter));
    if (FAILED(hr))
        ThrowNotRegisteredOr(hr, L"The filter \"Velotra Signal Adapter\"", L"cannot create the signal adapter");
    ComPtr<IVqxSignalAdapter> settings;
    VELO_THROW_IF_FAILED(g.m_adapter.As(&settings));
    VELO_THROW_IF_FAILED(settings->SetChannel(channel + 1));
}

void CreateSink(CGraph& g, CVqxMarksWriter& marks, const GraphWatchers& watchers, std::uint64_t skip)
{
    HRESULT hr = S_OK;
    g.m_sinkFilter = new CVqxMarkSinkFilter(marks, watchers.plot, watchers.events, watchers.progress, &hr, skip);
    g.m_sink = Velotra::Adopt(static_cast<IBaseFilter*>(g.m_sinkFilter)); // the creation reference
    if (FAILED(hr))
        ThrowNotRegisteredOr(hr, L"The stream description of VqxComponents.dll", L"cannot create the sink");
}

void AddFilters(CGraph& g)
{
    VELO_THROW_IF_FAILED(g.m_graph->AddFilter(g.m_source.Get(), L"Signal source"));
    if (g.m_adapter)
        VELO_THROW_IF_FAILED(g.m_graph->AddFilter(g.m_adapter.Get(), L"Velotra Signal Adapter"));
    VELO_THROW_IF_FAILED(g.m_graph->AddFilter(g.m_filter.Get(), L"Velotra ChangeDetection"));
    VELO_THROW_IF_FAILED(g.m_graph->AddFilter(g.m_sink.Get(), L"Marks sink"));

    // No reference clock: the graph runs as fast as the machine allows.
    ComPtr<IMediaFilter> timing;
    VELO_THROW_IF_FAILED(g.m_graph.As(&timing));
    VELO_THROW_IF_FAILED(timing->SetSyncSource(nullptr));
}

// The adapter takes the file's frames; its output offers the filter one
// channel of values the filter takes. Returns the second connection's result.
HRESULT ConnectThroughAdapter(CGraph& g, IPin* filterIn)
{
    const ComPtr<IPin> adapterIn = FirstPin(g.m_adapter.Get(), PINDIR_INPUT);
    const ComPtr<IPin> adapterOut = FirstPin(g.m_adapter.Get(), PINDIR_OUTPUT);
    if (!adapterIn || !adapterOut)
        VELO_THROW(NotRegisteredText(L"VqxComponents.dll (the signal adapter has no output pin without it)"));
    const HRESULT hr = g.m_graph->ConnectDirect(g.m_sourceFilter->Pin(), adapterIn.Get(), nullptr);
    if (FAILED(hr))
        ThrowNotRegisteredOr(hr, L"The allocator of VqxComponents.dll", L"cannot connect the source to the adapter");
    return g.m_graph->ConnectDirect(adapterOut.Get(), filterIn, nullptr);
}

// The source (through the adapter, if any) to the filter; a refusal says
// which of the filter's rules refused the file's format.
void ConnectInput(CGraph& g, const CVqxSignalReader& reader, IPin* filterIn)
{
    const HRESULT hr = g.m_adapter ? ConnectThroughAdapter(g, filterIn)
                                   : g.m_graph->ConnectDirect(g.m_sourceFilter->Pin(), filterIn, nullptr);
    if (SUCCEEDED(hr))
        return;
    if (hr == REGDB_E_CLASSNOTREG)
        VELO_THROW(NotRegisteredText(L"The allocator of VqxComponents.dll"));
    // The filter's own policy says which rule refused the type.
    const MediaTypePolicy::Verdict verdict =
        MediaTypePolicy::JudgeMediaType(MediaTypePolicy::PinSide::Input, g.m_sourceFilter->Type());
    if (!verdict.accepted)
        VELO_THROW_ARGS(L"the filter refuses this format (%1): %2", DescribeFormat(reader.Format()), verdict.refusal);
    VELO_THROW_ARGS(L"cannot connect the source to the filter: %1", HResultText(hr));
}

void ConnectFilters(CGraph& g, const CVqxSignalReader& reader)
{
    const ComPtr<IPin> filterIn = FirstPin(g.m_filter.Get(), PINDIR_INPUT);
    const ComPtr<IPin> filterOut = FirstPin(g.m_filter.Get(), PINDIR_OUTPUT);
    if (!filterIn || !filterOut)
        VELO_THROW(NotRegisteredText(L"VqxComponents.dll (the filter has no output pin without it)"));
    ConnectInput(g, reader, filterIn.Get());
    // Connecting the output makes the filter ask the source to reconnect
    // with the 8-bit rate; the source takes it.
    const HRESULT hr = g.m_graph->ConnectDirect(filterOut.Get(), g.m_sinkFilter->Pin(), nullptr);
    if (FAILED(hr))
        ThrowNotRegisteredOr(hr, L"The allocator of VqxComponents.dll", L"cannot connect the filter's output");
}

// Waits for the end of the run: EC_COMPLETE (S_OK), or an abort reported by
// a filter (ours report their failures that way too) with its HRESULT.
HRESULT WaitForCompletion(IMediaEvent* events, CVqxMarkSourceFilter& source, CVqxMarkSinkFilter& sink)
{
    for (;;)
    {
        long code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        const HRESULT hr = events->GetEvent(&code, &param1, &param2, kEventWaitMs);
        if (hr == S_OK)
        {
            events->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE)
                return S_OK;
            if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_ERRORABORTEX)
                return FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL;
            if (code == EC_USERABORT)
                return E_ABORT;
        }
        else if (hr != E_ABORT)
            VELO_THROW_ARGS(L"lost the graph's events: %1", HResultText(hr));
        if (FAILED(source.Failure(nullptr)) || FAILED(sink.Failure(nullptr)))
            return E_FAIL;
        if (Interrupted())
            return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
}

// Runs the graph to its end and stops it; raises what ended it unless the
// whole stream reached the sink. The filters' own failures come first: they
// say more than the graph's result.
void RunToEnd(CGraph& g)
{
    const HRESULT run = g.m_control->Run();
    if (FAILED(run))
        VELO_THROW_ARGS(L"cannot run the graph: %1", HResultText(run));
    const HRESULT ended = WaitForCompletion(g.m_events.Get(), *g.m_sourceFilter, *g.m_sinkFilter);
    const HRESULT stopped = g.m_control->Stop();

    std::wstring text;
    if (FAILED(g.m_sinkFilter->Failure(&text)))
        VELO_THROW(text);
    if (const HRESULT failure = g.m_sourceFilter->Failure(&text); FAILED(failure))
        VELO_THROW(FailureText(text, failure));
    if (ended == HRESULT_FROM_WIN32(ERROR_CANCELLED) && Interrupted())
        VELO_THROW(L"interrupted");
    if (FAILED(ended))
        VELO_THROW_ARGS(L"a filter stopped the run: %1", HResultText(ended));
    if (FAILED(stopped))
        VELO_THROW_ARGS(L"cannot stop the graph: %1", HResultText(stopped));
    if (!g.m_sinkFilter->EndOfStreamSeen())
        VELO_THROW(L"the graph ended before the end of the stream reached the sink");
}

} // namespace

MarkFigures RunMarkGraph(CVqxSignalReader& reader, const FilePlan* adapter, unsigned channel, CVqxMarksWriter& marks,
                         const GraphWatchers& watchers, std::uint64_t skip)
{
    CGraph g;
    CreateManager(g);
    CreateSource(g, reader, adapter, watchers);
    CreateFilter(g);
    if (adapter != nullptr)
        CreateAdapter(g, channel);
    CreateSink(g, marks, watchers, skip);
    AddFilters(g);
    ConnectFilters(g, reader);
    if (watchers.verbose != nullptr)
        *watchers.verbose = DescribeGraph(g.m_graph.Get());
    RunToEnd(g);
    return g.m_sinkFilter->Figures();
}

} // namespace Velotra::Mark
