// Values per second through a whole graph in the platform's graph manager,
// without a reference clock: the framework test source pushing 4096-value
// samples into the change-detection filter and on into the framework test
// sink, against the same source and sink connected directly. Prints both
// rates and their ratio (time with the filter / time without) for each value
// width. The sink records each sample without copying its bytes, so both
// graphs measure the streaming path. Needs both DLLs registered.

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdio>
#include <random>
#include <vector>

#include "filtergraph.h"
#include "signaltypes.h"
#include "testsinkfilter.h"
#include "testsinkpin.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "adopt.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr size_t kValuesPerSample = 4096;
constexpr int kSamples = 1500;
constexpr int kRounds = 3;

double Now()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

TestScript MakeScript(unsigned width)
{
    std::mt19937 random(3);
    TestScript script;
    for (int i = 0; i < kSamples; ++i)
    {
        std::vector<BYTE> bytes(kValuesPerSample * width);
        for (size_t v = 0; v < kValuesPerSample; ++v)
        {
            const BYTE value = random() % 4 == 0 ? static_cast<BYTE>(random()) : 0;
            for (unsigned b = 0; b < width; ++b)
                bytes[v * width + b] = value;
        }
        TestScriptItem item = TestScriptItem::Sample(std::move(bytes));
        item.discontinuity = i == 0;
        script.push_back(std::move(item));
    }
    return script;
}

// Seconds from Run to the end of the stream, or a negative number on failure.
double TimeGraph(const CMediaType& type, const TestScript& script, bool withFilter)
{
    ComPtr<IFilterGraph2> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
        return -1;
    ComPtr<IMediaFilter> timing;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(&timing);
    graph.As(&control);
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
    timing->SetSyncSource(nullptr);

    TestSourceOptions options;
    const SignalFields fields = ReadSignalFields(type);
    options.alsoAccept = {WithAverageBytesPerSecond(type, fields.rate * fields.channels)};
    auto* source = new CTestSourceFilter(type, script, options);
    const ComPtr<IBaseFilter> sourceFilter = Velotra::Adopt(static_cast<IBaseFilter*>(source));
    TestSinkOptions sinkOptions;
    sinkOptions.recordData = false;
    auto* sink = new CTestSinkFilter(sinkOptions);
    const ComPtr<IBaseFilter> sinkFilter = Velotra::Adopt(static_cast<IBaseFilter*>(sink));
    ComPtr<IBaseFilter> filter;
    graph->AddFilter(sourceFilter.Get(), L"source");
    graph->AddFilter(sinkFilter.Get(), L"sink");

    double seconds = -1;
    HRESULT hr = S_OK;
    if (withFilter)
    {
        hr = CoCreateInstance(CLSID_VqxChangeDetection, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
        if (SUCCEEDED(hr))
            hr = graph->AddFilter(filter.Get(), L"change detection");
        if (SUCCEEDED(hr))
            hr = graph->ConnectDirect(source->Pin(), PinOf(filter.Get(), PINDIR_INPUT).Get(), nullptr);
        if (SUCCEEDED(hr))
            hr = graph->ConnectDirect(PinOf(filter.Get(), PINDIR_OUTPUT).Get(), sink->Pin(), nullptr);
    }
    else
    {
        hr = graph->ConnectDirect(source->Pin(), sink->Pin(), nullptr);
    }
    if (SUCCEEDED(hr))
    {
        const double start = Now();
        LONG code = 0;
        hr = control->Run();
        if (SUCCEEDED(hr))
            hr = events->WaitForCompletion(120000, &code);
        if (hr == S_OK && code == EC_COMPLETE && sink->SampleCount() == script.size())
            seconds = Now() - start;
        control->Stop();
    }
    if (FAILED(hr))
        std::printf("  graph failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    graph->RemoveFilter(sinkFilter.Get());
    if (filter)
        graph->RemoveFilter(filter.Get());
    graph->RemoveFilter(sourceFilter.Get());
    return seconds;
}

// The fastest of a few rounds, in values per second.
double ValuesPerSecond(const CMediaType& type, const TestScript& script, bool withFilter)
{
    double best = -1;
    for (int round = 0; round < kRounds; ++round)
    {
        const double seconds = TimeGraph(type, script, withFilter);
        if (seconds <= 0)
            return -1;
        if (best < 0 || seconds < best)
            best = seconds;
    }
    return static_cast<double>(kSamples) * kValuesPerSample / best;
}

} // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    std::printf("Graph throughput, %d samples of %zu values, no reference clock\n", kSamples, kValuesPerSample);
    std::printf("%-8s %18s %18s %8s\n", "width", "with filter (v/s)", "without (v/s)", "ratio");
    int result = 0;
    for (const WORD bits : {8, 16, 32})
    {
        const CMediaType type = MakeSignalType({TestFamily::Signal, 0xB380, 1, bits, 44100});
        const TestScript script = MakeScript(bits / 8);
        const double with = ValuesPerSecond(type, script, true);
        const double without = ValuesPerSecond(type, script, false);
        if (with <= 0 || without <= 0)
        {
            std::printf("%-8u could not run the graphs (are both DLLs registered?)\n", unsigned(bits));
            result = 1;
            continue;
        }
        // Ratio: the time through the filter over the time without it.
        std::printf("%2u-bit   %18.0f %18.0f %8.2f\n", unsigned(bits), with, without, without / with);
    }
    CoUninitialize();
    return result;
}
