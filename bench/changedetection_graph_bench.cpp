// Values per second through a whole graph in the platform's graph manager,
// without a reference clock: the framework test source pushing samples into
// the change-detection filter and on into a sink that only counts them,
// against the same source and sink connected directly. For each value width
// and sample size it prints both rates, their ratio (time with the filter /
// time without) and the filter's cost per sample in microseconds (the
// framework's receive path and the marking), then the smallest sample size at
// which that cost is under 5 % of the graph's time. The goal is a ratio of at
// most 1.05 at 4096-value samples. The graph with the filter does all that the
// graph without it does (the source's copy into each buffer, the sink's
// receive) and the filter's work on top, on the same thread, so the ratio
// cannot fall below 1 + (marking one sample alone) / (time a sample without
// the filter): that ceiling is printed beside the goal, with what is left for
// the framework (filter cost less marking). Medians of interleaved runs.
// Needs both DLLs registered. With the argument "steps" it only times the
// receive path's steps; with "live" it compares 441-value samples through the
// adapter and the change detection with the platform's Sample Grabber.

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "changemarking.h"
#include "countingsink.h"
#include "filtergraph.h"
#include "signaltypes.h"
#include "stockfilters.h"
#include "testsourcefilter.h"
#include "testsourcepin.h"
#include "adopt.h"
#include "velosampleproperties.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr size_t kSampleSizes[] = {256, 1024, 4096, 16384}; // values a sample
constexpr size_t kGoalSampleSize = 4096;
constexpr double kGoalRatio = 1.05;
constexpr size_t kValuesPerRun = 32 << 20;
constexpr int kRounds = 15;

double Now()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

TestScript MakeScript(unsigned width, size_t valuesPerSample)
{
    std::mt19937 random(3);
    TestScript script;
    for (size_t i = 0; i < kValuesPerRun / valuesPerSample; ++i)
    {
        std::vector<BYTE> bytes(valuesPerSample * width);
        for (size_t v = 0; v < valuesPerSample; ++v)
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
// The source, then the filters of chain in order, then the counting sink.
double TimeChain(const CMediaType& type, const TestScript& script, const std::vector<CLSID>& chain)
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
    auto* sink = new CCountingSinkFilter();
    const ComPtr<IBaseFilter> sinkFilter = Velotra::Adopt(static_cast<IBaseFilter*>(sink));
    std::vector<ComPtr<IBaseFilter>> filters;
    graph->AddFilter(sourceFilter.Get(), L"source");
    graph->AddFilter(sinkFilter.Get(), L"sink");

    double seconds = -1;
    HRESULT hr = S_OK;
    ComPtr<IPin> upstream = source->Pin();
    for (const CLSID& clsid : chain)
    {
        ComPtr<IBaseFilter> filter;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
        if (SUCCEEDED(hr))
            hr = graph->AddFilter(filter.Get(), nullptr);
        if (SUCCEEDED(hr))
            hr = graph->ConnectDirect(upstream.Get(), PinOf(filter.Get(), PINDIR_INPUT).Get(), nullptr);
        if (FAILED(hr))
            break;
        upstream = PinOf(filter.Get(), PINDIR_OUTPUT);
        filters.push_back(filter);
    }
    if (SUCCEEDED(hr))
        hr = graph->ConnectDirect(upstream.Get(), sink->Pin(), nullptr);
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
    for (const ComPtr<IBaseFilter>& filter : filters)
        graph->RemoveFilter(filter.Get());
    graph->RemoveFilter(sourceFilter.Get());
    return seconds;
}

double TimeGraph(const CMediaType& type, const TestScript& script, bool withFilter)
{
    return TimeChain(type, script, withFilter ? std::vector<CLSID>{CLSID_VqxChangeDetection} : std::vector<CLSID>{});
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing
{
    double withSeconds = -1; // medians
    double withoutSeconds = -1;
    double ratio = -1; // median of the ratios within each round
};

// The two graphs take turns, round after round.
Timing TimeBoth(const CMediaType& type, const TestScript& script)
{
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round)
    {
        const bool filterFirst = round % 2 == 0;
        const double a = TimeGraph(type, script, filterFirst);
        const double b = TimeGraph(type, script, !filterFirst);
        if (a <= 0 || b <= 0)
            return {};
        with.push_back(filterFirst ? a : b);
        without.push_back(filterFirst ? b : a);
        ratios.push_back(with.back() / without.back());
    }
    return {Median(with), Median(without), Median(ratios)};
}

// Nanoseconds per call of `step`, over many calls.
template <typename Step>
double NanosecondsPerCall(Step step)
{
    constexpr int kCalls = 200000;
    const double start = Now();
    for (int i = 0; i < kCalls; ++i)
        step();
    return (Now() - start) / kCalls * 1e9;
}

// Nanoseconds to mark one goal-sized sample in cache, the work the filter
// cannot shed.
double MarkingNanoseconds(unsigned width)
{
    std::vector<std::uint8_t> in(kGoalSampleSize * width, 1);
    std::vector<std::uint8_t> out(kGoalSampleSize);
    return NanosecondsPerCall([&] { Velotra::ChangeMarking::MarkChanges(in, width, false, 0, out); });
}

// The per-sample steps of the transform filter's receive path, each timed
// alone on two samples of the framework allocator: where the filter's cost
// per sample goes.
void PrintReceivePathSteps()
{
    ComPtr<IMemAllocator> allocator;
    if (FAILED(CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator))))
        return;
    ALLOCATOR_PROPERTIES wanted{4, 4 * kGoalSampleSize, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ComPtr<IMediaSample> input;
    ComPtr<IMediaSample> output;
    if (FAILED(allocator->SetProperties(&wanted, &actual)) || FAILED(allocator->Commit()) ||
        FAILED(allocator->GetBuffer(&input, nullptr, nullptr, 0)) ||
        FAILED(allocator->GetBuffer(&output, nullptr, nullptr, 0)))
        return;
    std::printf("Receive path steps per sample, timed alone (ns):\n");
    std::printf("  allocator GetBuffer + Release         %7.1f\n", NanosecondsPerCall([&] {
                    IMediaSample* sample = nullptr;
                    if (SUCCEEDED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)))
                        sample->Release();
                }));
    std::printf("  one QueryInterface + Release          %7.1f\n", NanosecondsPerCall([&] {
                    ComPtr<IVqxMediaSample> vqx;
                    output.As(&vqx);
                }));
    std::printf(
        "  IMediaSample2 Get/SetProperties       %7.1f\n", NanosecondsPerCall([&] {
            ComPtr<IMediaSample2> sample2;
            AM_SAMPLE2_PROPERTIES props{};
            if (SUCCEEDED(output.As(&sample2)))
            {
                sample2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&props));
                sample2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&props));
            }
        }));
    std::printf("  property block copy (2 QI, task alloc) %6.1f\n", NanosecondsPerCall([&] {
                    ComPtr<IVqxMediaSample> from;
                    ComPtr<IVqxMediaSample> to;
                    ULONG size = 0;
                    BYTE* block = nullptr;
                    if (SUCCEEDED(input.As(&from)) && SUCCEEDED(output.As(&to)) &&
                        SUCCEEDED(from->GetPropertyBlock(&size, &block)))
                    {
                        to->SetPropertyBlock(size, block);
                        CoTaskMemFree(block);
                    }
                }));
    std::printf("  task memory alloc(1) + free            %7.1f\n",
                NanosecondsPerCall([&] { CoTaskMemFree(CoTaskMemAlloc(1)); }));
    AM_SAMPLE2_PROPERTIES received{};
    received.cbData = sizeof received;
    received.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    std::printf("  whole property copy as the filter does %6.1f\n", NanosecondsPerCall([&] {
                    // One QueryInterface for IVqxMediaSample, shared with Transform.
                    ComPtr<IVqxMediaSample> outputVqx;
                    output.As(&outputVqx);
                    Velotra::SampleProperties::Copy(received, input.Get(), output.Get(), outputVqx.Get());
                }));
    for (unsigned width : {1u, 2u, 4u})
        std::printf("  marking %4zu values, %2u-bit            %7.1f\n", kGoalSampleSize, width * 8,
                    MarkingNanoseconds(width));
    input.Reset();
    output.Reset();
    allocator->Decommit();
}

} // namespace

// Live streams come in device periods: 441 values at 44.1 kHz. The cost per
// sample of the adapter and the change detection (16-bit PCM, which the
// adapter passes on as it is), against the same chain with the platform's
// Sample Grabber, a pass-through of the platform's own base classes, in the
// adapter's place and in the change detection's. A chain's cost is its time
// less the source's straight into the sink, per sample; goal: ours at most
// 1.0 times the grabber's in either place. Medians of interleaved rounds.
int PrintLiveSampleCosts()
{
    constexpr size_t kValues = 441;
    const CMediaType type = MakeSignalType({TestFamily::Audio, 1, 1, 16, 44100});
    const TestScript script = MakeScript(2, kValues);
    const std::vector<std::vector<CLSID>> chains = {{},
                                                    {CLSID_VqxSignalAdapter, CLSID_VqxChangeDetection},
                                                    {CLSID_SampleGrabber, CLSID_VqxChangeDetection},
                                                    {CLSID_VqxSignalAdapter, CLSID_SampleGrabber}};
    std::vector<std::vector<double>> seconds(chains.size());
    for (int round = 0; round < kRounds; ++round)
        for (size_t k = 0; k < chains.size(); ++k)
        {
            // Each round in another order.
            const size_t i = (k + static_cast<size_t>(round)) % chains.size();
            const double t = TimeChain(type, script, chains[i]);
            if (t <= 0)
            {
                std::printf("could not run the graphs (are both DLLs registered?)\n");
                return 1;
            }
            seconds[i].push_back(t);
        }
    const double samples = static_cast<double>(script.size());
    auto cost = [&](size_t i) { return (Median(seconds[i]) - Median(seconds[0])) / samples * 1e6; };
    std::printf("%zu samples of %zu values (16-bit PCM), no reference clock, counting sink; medians of %d rounds\n",
                script.size(), kValues, kRounds);
    std::printf("  source -> sink                          %8.2f us a sample\n", Median(seconds[0]) / samples * 1e6);
    std::printf("  adapter -> change detection             %8.2f us a sample beyond it\n", cost(1));
    std::printf("  Sample Grabber -> change detection      %8.2f us\n", cost(2));
    std::printf("  adapter -> Sample Grabber               %8.2f us\n", cost(3));
    const double adapterPlace = cost(1) / cost(2);
    const double detectionPlace = cost(1) / cost(3);
    std::printf("  ours / grabber in the adapter's place   %8.2f  goal <= 1.0 %s\n", adapterPlace,
                adapterPlace <= 1.0 ? "met" : "ABOVE TARGET");
    std::printf("  ours / grabber in the detection's place %8.2f  goal <= 1.0 %s\n", detectionPlace,
                detectionPlace <= 1.0 ? "met" : "ABOVE TARGET");
    return 0;
}

int main(int argc, char** argv)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    // "steps": only the receive path's steps, timed alone.
    if (argc > 1 && std::strcmp(argv[1], "steps") == 0)
    {
        PrintReceivePathSteps();
        CoUninitialize();
        return 0;
    }
    // "live": the cost of 441-value samples against the platform's Sample Grabber.
    if (argc > 1 && std::strcmp(argv[1], "live") == 0)
    {
        const int result = PrintLiveSampleCosts();
        CoUninitialize();
        return result;
    }
    std::printf("Graph throughput, %zu values a run, no reference clock, counting sink; medians of %d rounds\n",
                kValuesPerRun, kRounds);
    std::printf("%-7s %8s %18s %18s %7s %16s\n", "width", "values", "with filter (v/s)", "without (v/s)", "ratio",
                "filter us/sample");
    int result = 0;
    bool goalMet = true;
    for (const WORD bits : {8, 16, 32})
    {
        const CMediaType type = MakeSignalType({TestFamily::Signal, 0xB380, 1, bits, 44100});
        size_t underFivePercent = 0;
        for (const size_t values : kSampleSizes)
        {
            const TestScript script = MakeScript(bits / 8, values);
            const Timing timing = TimeBoth(type, script);
            if (timing.ratio < 0)
            {
                std::printf("%2u-bit  could not run the graphs (are both DLLs registered?)\n", unsigned(bits));
                result = 1;
                break;
            }
            const double samples = static_cast<double>(script.size());
            const double total = samples * static_cast<double>(values);
            const double perSample = (timing.withSeconds - timing.withoutSeconds) / samples * 1e6;
            std::printf("%2u-bit  %8zu %18.0f %18.0f %7.3f %16.2f", unsigned(bits), values, total / timing.withSeconds,
                        total / timing.withoutSeconds, timing.ratio, perSample);
            if (values == kGoalSampleSize)
            {
                const bool met = timing.ratio <= kGoalRatio;
                goalMet = goalMet && met;
                std::printf("  goal <= %.2f %s", kGoalRatio, met ? "met" : "ABOVE TARGET");
                // With no framework cost at all the ratio is still 1 plus the
                // marking's share of the graph's time without the filter.
                const double withoutNs = timing.withoutSeconds / samples * 1e9;
                const double markingNs = MarkingNanoseconds(bits / 8);
                std::printf(
                    "\n%2u-bit  ceiling: marking alone %.0f ns a sample, %.0f ns without the filter: ratio >= %.3f;"
                    " framework (filter less marking) %.2f us a sample",
                    unsigned(bits), markingNs, withoutNs, 1 + markingNs / withoutNs, perSample - markingNs / 1000);
            }
            std::printf("\n");
            if (underFivePercent == 0 && timing.ratio <= kGoalRatio)
                underFivePercent = values;
        }
        if (underFivePercent != 0)
            std::printf("%2u-bit  the filter costs under 5 %% of the graph's time from %zu values a sample\n",
                        unsigned(bits), underFivePercent);
        else
            std::printf("%2u-bit  the filter costs 5 %% or more at every sample size measured\n", unsigned(bits));
    }
    PrintReceivePathSteps();
    std::printf("%s\n", goalMet ? "Goal met at 4096-value samples for every width."
                                : "Goal ABOVE TARGET at 4096-value samples for some width.");
    CoUninitialize();
    return result;
}
