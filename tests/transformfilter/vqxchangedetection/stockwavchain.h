#pragma once
// A recording's graph of the platform's own filters from File Source
// (Async.) on, every filter created from its registered module in a graph
// without a clock, the file loaded, and one Sample Grabber recording every
// byte it is handed. By default the graph a user builds: File Source -> WAVE
// Parser -> signal adapter -> change detection -> Sample Grabber -> Null
// Renderer. Connected link by link (the parser makes its output pin once its
// input is connected) or all at once.

#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include "filtergraph.h"
#include "samplerecorder.h"

class StockWavChain
{
public:
    struct Filter
    {
        CLSID clsid;
        const wchar_t* name;
    };
    // The user's graph.
    explicit StockWavChain(const std::wstring& path);
    // filters in stream order, a File Source first; the Sample Grabber at
    // filters[recorded] records.
    StockWavChain(const std::wstring& path, const std::vector<Filter>& filters, size_t recorded);
    ~StockWavChain();
    StockWavChain(const StockWavChain&) = delete;
    StockWavChain& operator=(const StockWavChain&) = delete;

    HRESULT ConnectParser() { return Link(reader.Get(), parser.Get()); }
    HRESULT ConnectAdapter() { return Link(parser.Get(), adapter.Get()); }
    // Every link from the adapter on.
    HRESULT ConnectRest();
    // Every link in stream order; S_OK or the first failure.
    HRESULT ConnectAll();

    FilterGraph graph;
    std::vector<Microsoft::WRL::ComPtr<IBaseFilter>> filters; // in stream order
    // The first filter of each kind (empty where the chain has none), and
    // the recording grabber.
    Microsoft::WRL::ComPtr<IBaseFilter> reader, parser, adapter, marker, grabberFilter, renderer;
    Microsoft::WRL::ComPtr<ISampleGrabber> grabber;
    Microsoft::WRL::ComPtr<CSampleRecorder> recorder;

private:
    HRESULT Link(IBaseFilter* from, IBaseFilter* to);
    // The links from filters[first] to the end.
    HRESULT ConnectFrom(size_t first);
};
