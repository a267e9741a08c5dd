#pragma once
// A live graph as an application builds it: "Velotra Audio Capture" →
// "Velotra Signal Adapter" → "Velotra ChangeDetection" → the tests' sink (or
// another renderer), on the capture source's clock, with the graph's events
// kept as they arrive.

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

#include <wrl/client.h>

#include "filtergraph.h" // PinOf
#include "testsinkfilter.h"
#include "vqxinterfaces.h"

// One event with the text EC_ERRORABORTEX carries, which the graph tests' own
// record frees.
struct CaptureEvent
{
    long code;
    LONG_PTR param1;
    std::wstring text; // EC_ERRORABORTEX's
};

class CCaptureGraph
{
public:
    // renderer: null for the tests' sink, made with sinkOptions. format: the
    // capture pin's type, or null for its first (the mix format).
    explicit CCaptureGraph(Microsoft::WRL::ComPtr<IBaseFilter> renderer = nullptr, TestSinkOptions sinkOptions = {});
    ~CCaptureGraph();

    // Builds and connects the chain; the first failure is returned.
    HRESULT Build(const AM_MEDIA_TYPE* format = nullptr, bool deviceClock = true);

    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<IMediaEventEx> events;
    Microsoft::WRL::ComPtr<IBaseFilter> capture;
    Microsoft::WRL::ComPtr<IVqxAudioCapture> device;
    Microsoft::WRL::ComPtr<IBaseFilter> adapter;
    Microsoft::WRL::ComPtr<IBaseFilter> detection;
    Microsoft::WRL::ComPtr<IBaseFilter> renderer;
    CTestSinkFilter* sink = nullptr; // when the renderer is the tests' sink

    // Runs and waits until the graph says it runs; ERROR_TIMEOUT as an
    // HRESULT when it did not within the tests' bound.
    HRESULT Run();
    HRESULT Stop();
    // Every event so far, in order.
    std::vector<CaptureEvent> Events();
    // The marks that reached the sink, in order.
    std::vector<uint8_t> Marks() const;
    VQXCAPTURESTATUS Status() const;

private:
    TestSinkOptions m_sinkOptions;
    std::vector<CaptureEvent> m_events;
};
