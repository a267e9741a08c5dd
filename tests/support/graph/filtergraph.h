#pragma once
// A filter graph of the platform's graph manager without a reference clock,
// with the few steps graph tests take: add, connect, run to the end, and
// tear down with every filter removed.

#include <vector>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "firstpin.h"
#include "graphevents.h"
#include "mediatype.h"

// The first pin of the filter in that direction (the graph tests' name for it).
inline Microsoft::WRL::ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction)
{
    return Velotra::FirstPin(filter, direction);
}
bool IsConnected(IPin* pin);
// A filter by class id (a test failure when it cannot be created).
Microsoft::WRL::ComPtr<IBaseFilter> Create(const CLSID& clsid);
// The pin's connection type; an empty type when it is not connected.
CMediaType ConnectionType(IPin* pin);

class FilterGraph
{
public:
    FilterGraph();
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    void Add(IBaseFilter* filter, LPCWSTR name);
    HRESULT Connect(IPin* output, IPin* input) { return graph->ConnectDirect(output, input, nullptr); }
    // Adds source, filter and sink and connects sourcePin -> filter -> sinkPin.
    void AddChain(IBaseFilter* source, IPin* sourcePin, IBaseFilter* filter, IBaseFilter* sink, IPin* sinkPin);
    // Runs until every renderer has reported the end of the stream, then
    // stops; what Run answered (S_FALSE: a filter was still pausing).
    HRESULT RunToCompletion();
    // Runs until the graph reports the end of the stream or an abort, or
    // timeoutMs pass, then stops; the events seen, in order.
    using Event = GraphEvent;
    std::vector<Event> RunUntilEnded(DWORD timeoutMs = kTestWaitMs);

    Microsoft::WRL::ComPtr<IFilterGraph2> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<IMediaEvent> events;

private:
    // RunToCompletion's steps, a failure fatal to the caller's step.
    void RunAndWait(HRESULT& run);

    std::vector<Microsoft::WRL::ComPtr<IBaseFilter>> m_filters;
};
