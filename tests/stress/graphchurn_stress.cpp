// Thousands of graphs built, run to the end and released in one process.
// After a warm-up (heaps, COM and the graph manager's caches grow to their
// working size) the working set and the handle table must stay flat. Under
// Wine the process handle count reads 0, so handle use is measured by the
// values of freshly created handles, beside what bare graph managers of
// the platform cost on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include <windows.h>
#include <psapi.h>

#include "referencemarks.h"
#include "stresscase.h"
#include "stressgraph.h"

namespace
{

constexpr int kWarmUpGraphs = 150;
constexpr int kGraphs = 2000;
constexpr int kMeasures = 4; // points after the warm-up where growth is checked
// 2000 graphs grow the working set by some 40 KiB here; a filter leaked
// with its pins per graph adds 2 KiB each (4 MiB in all; its buffers go
// back at decommit), and one 16 KiB sample buffer per graph 32 MiB. 2 MiB
// catches a leak of 1 KiB per graph and leaves fifty times the growth
// seen for heap fragmentation and the graph manager's caches.
constexpr SIZE_T kWorkingSetGrowthLimit = 2u << 20;
// Beyond what the platform's bare graph manager costs per instance (Wine
// 8's keeps one handle per graph manager for good; see the platform
// notes), 64 slots catch a leak of one handle in 30 graphs and leave room
// for threads of the thread pool that come and go.
constexpr double kHandleSlotSlack = 64;
constexpr int kBareGraphs = 200;

SIZE_T WorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

// The highest of kProbeHandles fresh handles: Wine hands out the lowest
// free slots, so leaked handles among them push the highest one up by one
// slot each, while handles a finished graph closed are free again.
std::uintptr_t FreshHandleSlot()
{
    constexpr int kProbeHandles = 512;
    std::vector<HANDLE> events;
    std::uintptr_t highest = 0;
    for (int i = 0; i < kProbeHandles; ++i)
    {
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        highest = std::max(highest, reinterpret_cast<std::uintptr_t>(events.back()) / 4);
    }
    for (HANDLE event : events)
        CloseHandle(event);
    return highest;
}

// One graph: built, run to the end, checked and released; empty when held.
std::string OneGraph(const CMediaType& input, const Stream& stream)
{
    StressChain chain(input, stream.script);
    if (!chain.filter)
        return "the filter could not be created";
    const HRESULT hr = chain.Connect();
    if (hr != S_OK)
    {
        std::ostringstream out;
        out << "connecting failed with 0x" << std::hex << hr;
        return out.str();
    }
    chain.graph.RunToCompletion();
    if (testing::Test::HasFatalFailure())
        return "the graph did not run to the end";
    return CompareMarks(chain.sink->Samples(), stream);
}

class GraphChurnStress : public GraphTest
{};

TEST_F(GraphChurnStress, ThousandsOfGraphsLeaveTheWorkingSetAndHandlesFlat)
{
    const CMediaType input = MakeSignalType({TestFamily::Audio, kTagB370, 1, 16, kTestRate});
    Stream stream;
    {
        // Two 16 KiB samples of 16-bit values with the stream's usual marks.
        ReferenceMarker reference;
        for (int i = 0; i < 2; ++i)
        {
            std::vector<std::int64_t> values;
            for (int v = 0; v < 8192; ++v)
                values.push_back((v / 3 + i) % 5 - 2);
            TestScriptItem item = TestScriptItem::Sample(PackValues(values, 2));
            item.discontinuity = i == 0;
            item.timeValid = true;
            item.start = REFERENCE_TIME(i) * 10000;
            item.stop = item.start + 10000;
            stream.marks.push_back(reference.Mark(item.data, 2, item.discontinuity));
            stream.script.push_back(std::move(item));
        }
    }

    StressCase stress("thousands of graphs", 240);
    for (int i = 0; i < kWarmUpGraphs; ++i)
    {
        const std::string problem = OneGraph(input, stream);
        ASSERT_TRUE(stress.Count(problem.empty())) << "warm-up graph " << i << ": " << problem;
    }
    // What bare graph managers alone cost in handle slots.
    const std::uintptr_t beforeBare = FreshHandleSlot();
    for (int i = 0; i < kBareGraphs; ++i)
    {
        Microsoft::WRL::ComPtr<IFilterGraph2> bare;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&bare)));
    }
    const double bareSlotsPerGraph = double(FreshHandleSlot() - beforeBare) / kBareGraphs;
    std::printf("[stress] a bare graph manager costs %.2f handle slots\n", bareSlotsPerGraph);

    const SIZE_T workingSet = WorkingSet();
    const std::uintptr_t handleSlot = FreshHandleSlot();
    ASSERT_NE(0u, workingSet);
    SIZE_T largestGrowth = 0;
    double largestSlotExcess = 0;
    for (int i = 0; i < kGraphs; ++i)
    {
        const std::string problem = OneGraph(input, stream);
        ASSERT_TRUE(stress.Count(problem.empty())) << "graph " << i << ": " << problem;
        if ((i + 1) % (kGraphs / kMeasures) == 0)
        {
            const SIZE_T now = WorkingSet();
            const std::uintptr_t slot = FreshHandleSlot();
            largestGrowth = std::max(largestGrowth, now > workingSet ? now - workingSet : 0);
            largestSlotExcess =
                std::max(largestSlotExcess, double(slot) - double(handleSlot) - bareSlotsPerGraph * (i + 1));
            std::printf("[stress] after %d graphs: working set %+lld KiB, fresh handle slot %+lld\n", i + 1,
                        (static_cast<long long>(now) - static_cast<long long>(workingSet)) / 1024,
                        static_cast<long long>(slot) - static_cast<long long>(handleSlot));
        }
    }
    EXPECT_LE(largestGrowth, kWorkingSetGrowthLimit) << "the working set grew with the graphs";
    EXPECT_LE(largestSlotExcess, kHandleSlotSlack) << "handles leak with the graphs";
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// Graphs built, run and released on several threads at once share the
// module's class factory, object counts and the framework's components.
struct ChurnThread
{
    const CMediaType* input;
    const Stream* stream;
    int graphs;
    int held = 0;
    std::string problem;
};

DWORD WINAPI ChurnOnThread(void* context)
{
    auto* churn = static_cast<ChurnThread*>(context);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (int i = 0; i < churn->graphs; ++i)
    {
        const std::string problem = OneGraph(*churn->input, *churn->stream);
        if (!problem.empty())
        {
            churn->problem = "graph " + std::to_string(i) + ": " + problem;
            break;
        }
        ++churn->held;
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

TEST_F(GraphChurnStress, GraphsOnFourThreadsAtOnceAllMarkExactly)
{
    constexpr int kThreads = 4;
    constexpr int kGraphsPerThread = 150;
    const CMediaType input = MakeSignalType({TestFamily::Signal2, kTagB370, 1, 32, kTestRate});
    const Stream stream = MakeStream(4, 57, 12);
    StressCase stress("graphs on four threads at once", 120);
    std::vector<ChurnThread> churns(kThreads, ChurnThread{&input, &stream, kGraphsPerThread, 0, {}});
    std::vector<HANDLE> threads;
    for (ChurnThread& churn : churns)
    {
        const HANDLE thread = CreateThread(nullptr, 0, ChurnOnThread, &churn, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        threads.push_back(thread);
    }
    WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    for (const ChurnThread& churn : churns)
    {
        for (int i = 0; i < churn.held; ++i)
            stress.Count(true);
        if (!churn.problem.empty())
        {
            EXPECT_TRUE(stress.Count(false)) << churn.problem;
        }
    }
    EXPECT_EQ(size_t(kThreads * kGraphsPerThread), stress.Held());
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
