/*
 * Drives a DirectShow graph through a test: it creates the graph manager, adds and connects
 * filters, runs and waits through the event interface, then stops. Add keeps a reference to each
 * filter in insertion order, which the destructor uses to empty the graph again. Failures are
 * reported as test failures where they occur.
 */
#include "filtergraph.h"

#include <gtest/gtest.h>

using Microsoft::WRL::ComPtr;

ComPtr<IBaseFilter> Create(const CLSID& clsid)
{
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    return filter;
}

bool IsConnected(IPin* pin)
{
    ComPtr<IPin> peer;
    return pin->ConnectedTo(&peer) == S_OK && peer != nullptr;
}

CMediaType ConnectionType(IPin* pin)
{
    // Zeroed so that FreeMediaType below finds nothing to free when the pin is not connected and
    // fills nothing in.
    AM_MEDIA_TYPE mt{};
    CMediaType type;
    if (pin->ConnectionMediaType(&mt) == S_OK)
        type.Set(mt);
    FreeMediaType(mt);
    return type;
}

FilterGraph::FilterGraph()
{
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    ComPtr<IMediaFilter> timing;
    EXPECT_EQ(S_OK, graph.As(&timing));
    // No clock: the renderers take samples as fast as they come.
    EXPECT_EQ(S_OK, timing->SetSyncSource(nullptr));
    EXPECT_EQ(S_OK, graph.As(&control));
    EXPECT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())));
}

FilterGraph::~FilterGraph()
{
    // The graph is stopped before filters leave it. They go in reverse order of adding, so after
    // AddChain the sink goes first and the source last.
    control->Stop();
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it)
        graph->RemoveFilter(it->Get());
}

void FilterGraph::Add(IBaseFilter* filter, LPCWSTR name)
{
    ASSERT_EQ(S_OK, graph->AddFilter(filter, name));
    m_filters.emplace_back(filter);
}

void FilterGraph::AddChain(IBaseFilter* source, IPin* sourcePin, IBaseFilter* filter, IBaseFilter* sink, IPin* sinkPin)
{
    ASSERT_NE(nullptr, filter);
    Add(source, L"source");
    Add(filter, L"filter");
    Add(sink, L"sink");
    ASSERT_EQ(S_OK, Connect(sourcePin, PinOf(filter, PINDIR_INPUT).Get()));
    ASSERT_EQ(S_OK, Connect(PinOf(filter, PINDIR_OUTPUT).Get(), sinkPin));
}

HRESULT FilterGraph::RunToCompletion()
{
    HRESULT run = E_FAIL;
    // The ASSERT macros return without a value and so need a void function, hence the result by
    // reference. If a later step fails, run still holds what Run answered.
    RunAndWait(run);
    return run;
}

void FilterGraph::RunAndWait(HRESULT& run)
{
    run = control->Run();
    ASSERT_TRUE(SUCCEEDED(run)) << std::hex << run;
    LONG code = 0;
    ASSERT_EQ(S_OK, events->WaitForCompletion(kTestWaitMs, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    ASSERT_EQ(S_OK, control->Stop());
}

std::vector<FilterGraph::Event> FilterGraph::RunUntilEnded(DWORD timeoutMs)
{
    const HRESULT run = control->Run();
    EXPECT_TRUE(SUCCEEDED(run)) << std::hex << run;
    std::vector<Event> seen;
    if (SUCCEEDED(run))
        seen = WaitForGraphEvents(events.Get(), {EC_COMPLETE, EC_ERRORABORT}, timeoutMs);
    // Stop is called even when Run failed, since some filters may already have changed state by
    // then.
    EXPECT_EQ(S_OK, control->Stop());
    return seen;
}
