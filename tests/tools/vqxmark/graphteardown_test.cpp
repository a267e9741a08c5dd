// Ending a graph after a Run that failed half-way: no filter stays paused,
// every filter leaves the graph, and releasing the graph returns.

#include "graph/graphteardown.h"

#include "adopt.h"
#include "velobasefilter.h"
#include "watchdog.h"

#include <gtest/gtest.h>
#include <uuids.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;
using Velotra::Mark::StopAndEmptyGraph;

namespace
{

// {5E4C7C2B-8E0F-4D0B-9C52-3A1B7D6E9F10}
constexpr GUID CLSID_PauseTestFilter = {0x5e4c7c2b, 0x8e0f, 0x4d0b, {0x9c, 0x52, 0x3a, 0x1b, 0x7d, 0x6e, 0x9f, 0x10}};

// A filter without pins whose Pause fails when told to.
class CPauseTestFilter final : public CVeloBaseFilter
{
public:
    explicit CPauseTestFilter(bool failPause)
        : CVeloBaseFilter(L"pause test filter", nullptr, CLSID_PauseTestFilter)
        , m_failPause(failPause)
    {
        NonDelegatingAddRef();
    }

    int GetPinCount() override { return 0; }
    HRESULT CreateInputPin(LPCWSTR, LPCWSTR, int, CVeloInputPin**) override { return E_NOTIMPL; }
    HRESULT CreateOutputPin(LPCWSTR, LPCWSTR, int, CVeloOutputPin**) override { return E_NOTIMPL; }
    STDMETHODIMP Pause() override { return m_failPause ? VFW_E_SIZENOTSET : CVeloBaseFilter::Pause(); }

private:
    const bool m_failPause;
};

// Takes over the creation reference.
ComPtr<IBaseFilter> Adopt(CPauseTestFilter* filter)
{
    return Velotra::Adopt(static_cast<IBaseFilter*>(filter));
}

FILTER_STATE StateOf(IBaseFilter* filter)
{
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    return state;
}

} // namespace

TEST(GraphTeardown, EndsAGraphWhoseRunFailedWhilePausing)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
        const ComPtr<IBaseFilter> good = Adopt(new CPauseTestFilter(false));
        const ComPtr<IBaseFilter> failing = Adopt(new CPauseTestFilter(true));
        {
            ComPtr<IGraphBuilder> graph;
            ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
            ComPtr<IMediaControl> control;
            ASSERT_EQ(graph.As(&control), S_OK);
            ComPtr<IMediaFilter> timing;
            ASSERT_EQ(graph.As(&timing), S_OK);
            ASSERT_EQ(timing->SetSyncSource(nullptr), S_OK);
            ASSERT_EQ(graph->AddFilter(failing.Get(), L"failing"), S_OK);
            ASSERT_EQ(graph->AddFilter(good.Get(), L"good"), S_OK);

            EXPECT_TRUE(FAILED(control->Run()));
            // What the failure leaves: one filter paused although the graph counts as stopped.
            ASSERT_EQ(StateOf(good.Get()), State_Paused);

            VqxMarkTest::Watchdog watchdog(30000, "ending the graph after its failed Run");
            StopAndEmptyGraph(graph.Get(), control.Get(), {failing.Get(), good.Get()});
            EXPECT_EQ(StateOf(good.Get()), State_Stopped);
            ComPtr<IEnumFilters> filters;
            ASSERT_EQ(graph->EnumFilters(&filters), S_OK);
            ComPtr<IBaseFilter> left;
            EXPECT_EQ(filters->Next(1, &left, nullptr), S_FALSE) << "a filter is still in the graph";
            filters.Reset();
            left.Reset();
            // The graph's last release removes what is left, and retries a removal that fails.
            timing.Reset();
            control.Reset();
            graph.Reset();
        }
    }
    CoUninitialize();
}
