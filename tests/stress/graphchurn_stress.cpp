// Thousands of graphs built, run to the end and released in one process.
// After a warm-up (heaps, COM and the graph manager's caches grow to their
// working size) the working set and the handle table must stay flat. Under
// Wine the process handle count reads 0, so handle use is measured by the
// value of a freshly created handle: Wine hands out the lowest free slot,
// so a leaked handle per graph pushes it up by one slot per graph.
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
constexpr int kMeasures = 4;  // points after the warm-up where growth is checked
// Each graph moves 32 KiB through two 16 KiB buffers per allocator: a
// leaked graph, allocator or sample set costs at least 32 KiB, so 2000 of
// them would add over 60 MiB. 8 MiB leaves room for heap fragmentation and
// the graph manager's own caches while catching a leak of one graph in 8.
constexpr SIZE_T kWorkingSetGrowthLimit = 8u << 20;
// Handle values step by 4; 64 slots catch a leak of one handle in 30 graphs
// and leave room for threads of the thread pool that come and go.
constexpr std::uintptr_t kHandleSlotGrowthLimit = 64;

SIZE_T WorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

std::uintptr_t FreshHandleSlot()
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::uintptr_t slot = reinterpret_cast<std::uintptr_t>(event) / 4;
    CloseHandle(event);
    return slot;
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
{
};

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
    const SIZE_T workingSet = WorkingSet();
    const std::uintptr_t handleSlot = FreshHandleSlot();
    ASSERT_NE(0u, workingSet);
    SIZE_T largestGrowth = 0;
    std::uintptr_t largestSlotGrowth = 0;
    for (int i = 0; i < kGraphs; ++i)
    {
        const std::string problem = OneGraph(input, stream);
        ASSERT_TRUE(stress.Count(problem.empty())) << "graph " << i << ": " << problem;
        if ((i + 1) % (kGraphs / kMeasures) == 0)
        {
            const SIZE_T now = WorkingSet();
            const std::uintptr_t slot = FreshHandleSlot();
            largestGrowth = std::max(largestGrowth, now > workingSet ? now - workingSet : 0);
            largestSlotGrowth = std::max(largestSlotGrowth, slot > handleSlot ? slot - handleSlot : 0);
            std::printf("[stress] after %d graphs: working set %+lld KiB, fresh handle slot %+lld\n", i + 1,
                        (static_cast<long long>(now) - static_cast<long long>(workingSet)) / 1024,
                        static_cast<long long>(slot) - static_cast<long long>(handleSlot));
        }
    }
    EXPECT_LE(largestGrowth, kWorkingSetGrowthLimit) << "the working set grew with the graphs";
    EXPECT_LE(largestSlotGrowth, kHandleSlotGrowthLimit) << "handles leak with the graphs";
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
