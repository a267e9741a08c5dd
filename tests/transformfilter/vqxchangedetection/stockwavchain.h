#pragma once
// The graph a user builds for a recording: File Source (Async.) -> WAVE
// Parser -> signal adapter -> change detection -> Sample Grabber (recording
// every byte it is handed) -> Null Renderer, every filter in a graph without
// a clock and the file loaded. Connected link by link (the parser makes its
// output pin once its input is connected) or all at once.

#include <string>

#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <wrl/client.h>

#include "filtergraph.h"
#include "samplerecorder.h"

class StockWavChain
{
public:
    explicit StockWavChain(const std::wstring& path);
    ~StockWavChain();
    StockWavChain(const StockWavChain&) = delete;
    StockWavChain& operator=(const StockWavChain&) = delete;

    HRESULT ConnectParser() { return Link(reader.Get(), parser.Get()); }
    HRESULT ConnectAdapter() { return Link(parser.Get(), adapter.Get()); }
    // Adapter to change detection to grabber to renderer.
    HRESULT ConnectRest();
    // Every link in stream order; S_OK or the first failure.
    HRESULT ConnectAll();

    FilterGraph graph;
    Microsoft::WRL::ComPtr<IBaseFilter> reader, parser, adapter, marker, grabberFilter, renderer;
    Microsoft::WRL::ComPtr<ISampleGrabber> grabber;
    Microsoft::WRL::ComPtr<CSampleRecorder> recorder;

private:
    HRESULT Link(IBaseFilter* from, IBaseFilter* to);
};
