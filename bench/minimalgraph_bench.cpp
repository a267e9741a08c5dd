// The least a DirectShow program on this platform does with a WAV file: File
// Source (Async.) -> WAVE Parser -> Null Renderer in the platform's graph
// manager, without a clock, timed inside the process from before
// CoInitializeEx to after the graph's completion and stop. Beside vqxmark's
// own timer (bench/fixedcost_bench.py) it says how much of a run's fixed
// cost any program pays here: COM, the graph manager and its filters.
//   minimalgraph_bench FILE.wav     prints "minimalgraph seconds S"; returns 0,
//                                   or says what failed and returns 1

#include <cstdio>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "firstpin.h"
#include "stockfilters.h"

using Microsoft::WRL::ComPtr;

namespace
{

double Seconds(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "minimalgraph_bench: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(hr));
    return 1;
}

// Plays the file to its end; S_OK or the first failure, with what failed.
HRESULT Play(const wchar_t* path, const char*& what)
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source, parser, renderer;
    HRESULT hr = S_OK;
    const auto step = [&](HRESULT result, const char* name) {
        hr = result;
        what = name;
        return SUCCEEDED(result);
    };
    if (!step(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)),
              "creating the graph") ||
        !step(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source)),
              "creating the File Source") ||
        !step(CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&parser)),
              "creating the WAVE Parser") ||
        !step(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)),
              "creating the Null Renderer"))
        return hr;
    ComPtr<IFileSourceFilter> file;
    ComPtr<IMediaFilter> timing;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (!step(source.As(&file), "IFileSourceFilter") || !step(file->Load(path, nullptr), "loading the file") ||
        !step(graph->AddFilter(source.Get(), L"source"), "adding the source") ||
        !step(graph->AddFilter(parser.Get(), L"parser"), "adding the parser") ||
        !step(graph->AddFilter(renderer.Get(), L"renderer"), "adding the renderer") ||
        !step(graph->ConnectDirect(Velotra::FirstPin(source.Get(), PINDIR_OUTPUT).Get(),
                                   Velotra::FirstPin(parser.Get(), PINDIR_INPUT).Get(), nullptr),
              "connecting the source") ||
        !step(graph->ConnectDirect(Velotra::FirstPin(parser.Get(), PINDIR_OUTPUT).Get(),
                                   Velotra::FirstPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              "connecting the parser") ||
        !step(graph.As(&timing), "IMediaFilter") || !step(timing->SetSyncSource(nullptr), "removing the clock") ||
        !step(graph.As(&control), "IMediaControl") ||
        !step(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())), "IMediaEvent") ||
        !step(control->Run(), "running"))
        return hr;
    long code = 0;
    if (!step(events->WaitForCompletion(INFINITE, &code), "waiting for the completion"))
        return hr;
    if (code != EC_COMPLETE)
    {
        step(E_FAIL, "completing");
        return hr;
    }
    step(control->Stop(), "stopping");
    // Every filter out of the graph before the process ends (Wine's quartz can
    // crash at exit with a graph still alive).
    graph->RemoveFilter(renderer.Get());
    graph->RemoveFilter(parser.Get());
    graph->RemoveFilter(source.Get());
    return hr;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: minimalgraph_bench FILE.wav\n");
        return 1;
    }
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(init))
        return Fail("CoInitializeEx", init);
    const char* what = "";
    const HRESULT hr = Play(argv[1], what);
    const double seconds = Seconds(start);
    CoUninitialize();
    if (FAILED(hr))
        return Fail(what, hr);
    std::printf("minimalgraph seconds %.4f\n", seconds);
    return 0;
}
