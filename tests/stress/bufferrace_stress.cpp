// The output's buffers growing while the graph's calls come from other
// threads: a pushing source against a downstream-first Stop, flushes and
// Pause/Run; downstream allocators that refuse, grant short or cannot commit
// again; neighbours that announce absurd sizes, with the memory committed
// measured. Every cycle is bounded and checks that no sample reaches a
// stopped pin, that no value is lost or doubled, and that the output
// allocator's committed state is what the graph's state says.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "adopt.h"
#include "graphevents.h"
#include "hostileallocator.h"
#include "referencemarks.h"
#include "stresscase.h"
#include "stressgraph.h"

using Microsoft::WRL::ComPtr;

namespace
{

// What the upstream allocator says its buffers hold: far less than its
// samples, so the filter's output buffers start small and grow.
constexpr LONG kAnnounced = 64;

std::vector<BYTE> Joined(const std::vector<ReceivedSample>& received)
{
    std::vector<BYTE> all;
    for (const ReceivedSample& sample : received)
        all.insert(all.end(), sample.data.begin(), sample.data.end());
    return all;
}

std::vector<BYTE> Joined(const Stream& stream)
{
    std::vector<BYTE> all;
    for (const std::vector<BYTE>& marks : stream.marks)
        all.insert(all.end(), marks.begin(), marks.end());
    return all;
}

// MakeStream's samples, smallest first: every sample outgrows the output
// buffers the ones before it left, so that every one of them grows them.
Stream GrowingStream(unsigned width, std::uint32_t seed, int samples)
{
    Stream made = MakeStream(width, seed, samples);
    std::stable_sort(made.script.begin(), made.script.end(),
                     [](const TestScriptItem& a, const TestScriptItem& b) { return a.data.size() < b.data.size(); });
    Stream stream;
    ReferenceMarker reference;
    for (size_t i = 0; i < made.script.size(); ++i)
    {
        TestScriptItem item = made.script[i];
        item.discontinuity = i == 0;
        item.start = REFERENCE_TIME(i) * 10000;
        item.stop = item.start + 10000;
        stream.marks.push_back(reference.Mark(item.data, width, item.discontinuity));
        stream.script.push_back(std::move(item));
    }
    return stream;
}

// Whether GetBuffer would hand out a buffer (or wait for one) now.
bool IsCommitted(IMemAllocator* allocator)
{
    ComPtr<IMediaSample> probe;
    return allocator != nullptr && allocator->GetBuffer(&probe, nullptr, nullptr, AM_GBF_NOWAIT) != VFW_E_NOT_COMMITTED;
}

// Waits until the sink holds count samples or the source has ended; false
// when neither happened within the tests' bound.
bool WaitForSamplesOrEnd(const StressChain& chain, size_t count)
{
    const ULONGLONG deadline = GetTickCount64() + kTestWaitMs;
    while (chain.sink->SampleCount() < count)
    {
        if (WaitForSingleObject(chain.source->Pin()->DoneEvent(), 1) != WAIT_TIMEOUT)
            return true;
        if (GetTickCount64() >= deadline)
            return false;
    }
    return true;
}

std::string NeitherSamplesNorEnd(size_t count)
{
    return "neither " + std::to_string(count) + " samples at the sink nor the end of the source's push within " +
           std::to_string(kTestWaitMs / 1000) + " s; ";
}

TestSourceOptions Growing(bool stopOnFailure = true)
{
    TestSourceOptions options;
    options.notifiedBufferSize = kAnnounced;
    options.stopOnFailure = stopOnFailure;
    return options;
}

// A sink that keeps its last sample, as a renderer keeps what it shows, asks
// for a second buffer, so that the stream goes on meanwhile.
TestSinkOptions HoldingSink(bool hold)
{
    TestSinkOptions options;
    options.holdLastSample = hold;
    options.hasRequirements = hold;
    options.requirements = {2, 0, 1, 0};
    return options;
}

CMediaType TypeOfWidth(unsigned width)
{
    return MakeSignalType({TestFamily::Audio, kTagB370, 1, WORD(width * 8), kTestRate});
}

// The events of a run that must end well: one EC_COMPLETE, no abort.
std::string CheckCompleted(const std::vector<FilterGraph::Event>& events)
{
    size_t completes = 0;
    for (const FilterGraph::Event& event : events)
    {
        if (event.code == EC_ERRORABORT)
        {
            std::ostringstream out;
            out << "an abort with 0x" << std::hex << event.param1 << "; ";
            return out.str();
        }
        completes += event.code == EC_COMPLETE ? 1 : 0;
    }
    return completes == 1 ? std::string() : "no EC_COMPLETE; ";
}

class BufferRaceStress : public GraphTest
{};

// The graph's Stop stops the sink first: its pin decommits the filter's
// output allocator while the filter may be growing it. The source pushes on
// (as a careless upstream does); once the sink is stopped the allocator must
// stay decommitted, the sink must take nothing more, and what it took is the
// stream's marks from the start, each value once.
TEST_F(BufferRaceStress, GrowthAgainstADownstreamFirstStopNeverCommitsAgain)
{
    StressCase stress("buffer growth against a downstream-first Stop", 300);
    std::mt19937 random(2301);
    for (int cycle = 0; cycle < 600; ++cycle)
    {
        const unsigned width = 1u << (cycle % 3);
        const Stream stream = GrowingStream(width, 9000 + cycle, 40);
        // A held buffer refuses growth: pieces.
        StressChain chain(TypeOfWidth(width), stream.script, Growing(false), HoldingSink(cycle % 4 == 3));
        ASSERT_TRUE(chain.filter);
        ASSERT_EQ(S_OK, chain.Connect());
        std::ostringstream out;
        if (FAILED(chain.graph.control->Run()))
            out << "Run failed; ";
        const size_t at = 1 + random() % 24;
        if (!WaitForSamplesOrEnd(chain, at))
            out << NeitherSamplesNorEnd(at);
        // What the graph's Stop does first, at a moment of its own.
        for (unsigned spin = random() % 20000; spin > 0; --spin)
            YieldProcessor();
        chain.sink->Stop();
        const size_t atStop = chain.sink->SampleCount();
        if (WaitForSingleObject(chain.source->Pin()->DoneEvent(), kTestWaitMs) != WAIT_OBJECT_0)
            out << "the source's push did not end within " << kTestWaitMs / 1000 << " s of the sink's Stop; ";
        if (IsCommitted(chain.sink->Pin()->Allocator()))
            out << "the output allocator is committed while its downstream pin is stopped; ";
        if (chain.sink->SampleCount() != atStop)
            out << "samples taken after Stop; ";
        const std::vector<BYTE> taken = Joined(chain.sink->Samples());
        const std::vector<BYTE> all = Joined(stream);
        if (taken.size() > all.size() || !std::equal(taken.begin(), taken.end(), all.begin()))
            out << "values lost or doubled in the " << taken.size() << " marks taken; ";
        chain.graph.control->Stop();
        if (IsCommitted(chain.sink->Pin()->Allocator()))
            out << "the output allocator is committed after the graph stopped; ";
        const std::string problem = out.str();
        EXPECT_TRUE(stress.Count(problem.empty())) << "cycle " << cycle << ": " << problem;
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// Flushes (an upstream seek, from the application's thread) and Pause then
// Run from another thread while the source pushes and the buffers grow: the
// test sink drops nothing on a flush, so every value arrives once, and the
// run completes without an abort.
TEST_F(BufferRaceStress, GrowthAgainstFlushesAndPauseRunLosesNoValue)
{
    StressCase stress("buffer growth against flushes and Pause/Run", 300);
    std::mt19937 random(2302);
    for (int cycle = 0; cycle < 600; ++cycle)
    {
        const unsigned width = 1u << (cycle % 3);
        const bool flush = cycle % 2 == 0;
        const Stream stream = GrowingStream(width, 12000 + cycle, 40);
        StressChain chain(TypeOfWidth(width), stream.script, Growing(), HoldingSink(cycle % 4 == 1));
        ASSERT_TRUE(chain.filter);
        ASSERT_EQ(S_OK, chain.Connect());
        const size_t at = 1 + random() % 24;
        std::atomic<HRESULT> result{S_OK};
        std::atomic<bool> running{false};
        std::atomic<bool> reached{true};
        std::thread other([&] {
            // The graph's own Run is over first: the race is with the stream, not with it.
            while (!running.load())
                Sleep(1);
            reached = WaitForSamplesOrEnd(chain, at);
            HRESULT hr = S_OK;
            if (flush)
            {
                hr = chain.filterIn->BeginFlush();
                if (SUCCEEDED(hr))
                    hr = chain.filterIn->EndFlush();
            }
            else
            {
                hr = chain.graph.control->Pause();
                if (SUCCEEDED(hr))
                    hr = chain.graph.control->Run();
            }
            result = hr;
        });
        const HRESULT run = chain.graph.control->Run();
        running = true;
        std::vector<FilterGraph::Event> events;
        if (SUCCEEDED(run))
            events = WaitForGraphEvents(chain.graph.events.Get(), {EC_COMPLETE, EC_ERRORABORT});
        other.join();
        chain.graph.control->Stop();
        std::string problem = CheckCompleted(events);
        if (FAILED(run))
            problem += "Run failed; ";
        if (!reached.load())
            problem += NeitherSamplesNorEnd(at);
        if (FAILED(result.load()))
            problem += (flush ? "the flush" : "Pause or Run") + std::string(" failed; ");
        if (Joined(chain.sink->Samples()) != Joined(stream))
            problem += "values lost or doubled (" + std::to_string(Joined(chain.sink->Samples()).size()) + " of " +
                       std::to_string(Joined(stream).size()) + ", " + std::to_string(chain.sink->SampleCount()) +
                       " samples, " + std::to_string(chain.sink->EndOfStreamCount()) + " EOS); ";
        const std::vector<HRESULT> results = chain.source->Pin()->DeliverResults();
        if (std::any_of(results.begin(), results.end(), [](HRESULT hr) { return hr != S_OK; }))
            problem += "a sample refused; ";
        EXPECT_TRUE(stress.Count(problem.empty()))
            << "cycle " << cycle << (flush ? " (flush)" : " (Pause/Run)") << ": " << problem;
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// Downstream allocators that misbehave when the buffers grow: no resizing
// and no Commit after a Decommit, resizing refused, growth granted 1 byte.
// Each stream marks exactly; buffers granted short for good (the way back
// too) end the stream with one abort naming it, nothing lost before it.
TEST_F(BufferRaceStress, AllocatorsThatRefuseOrGrantLessOnGrowthLoseNoValue)
{
    struct Case
    {
        const char* name;
        HostileAllocatorOptions options;
        bool aborts;
    };
    const Case cases[] = {
        {"no resizing, no Commit after a Decommit", {.resizable = false, .failCommitAfterDecommit = true}, false},
        {"resizing refused", {.resizeFailure = E_OUTOFMEMORY}, false},
        {"growth granted 1 byte", {.growthGrant = 1}, false},
        {"growth granted 1 byte, and the way back too", {.growthGrant = 1, .shortForGood = true}, true},
    };
    StressCase stress("allocators that refuse or grant less on growth", 300);
    for (const Case& c : cases)
    {
        for (int cycle = 0; cycle < 30; ++cycle)
        {
            const unsigned width = 1u << (cycle % 3);
            const Stream stream = GrowingStream(width, 15000 + cycle, 30);
            HRESULT hr = S_OK;
            const ComPtr<CHostileAllocator> allocator = Velotra::Adopt(new CHostileAllocator(c.options, &hr));
            ASSERT_EQ(S_OK, hr);
            TestSinkOptions sinkOptions;
            sinkOptions.allocator = allocator;
            StressChain chain(TypeOfWidth(width), stream.script, Growing(), sinkOptions);
            ASSERT_TRUE(chain.filter);
            ASSERT_EQ(S_OK, chain.Connect());
            const std::vector<FilterGraph::Event> events = chain.graph.RunUntilEnded();
            std::string problem;
            const std::vector<BYTE> taken = Joined(chain.sink->Samples());
            const std::vector<BYTE> all = Joined(stream);
            if (!c.aborts)
            {
                problem = CheckCompleted(events);
                if (taken != all)
                    problem += "values lost or doubled; ";
            }
            else
            {
                // The first event of the stream (the graph's clock change aside).
                const auto first = std::find_if(events.begin(), events.end(),
                                                [](const FilterGraph::Event& e) { return e.code != EC_CLOCK_CHANGED; });
                const bool abortFirst =
                    first != events.end() && first->code == EC_ERRORABORT && HRESULT(first->param1) == VFW_E_SIZENOTSET;
                if (!abortFirst)
                {
                    std::ostringstream seen;
                    for (const FilterGraph::Event& event : events)
                        seen << event.code << ":0x" << std::hex << event.param1 << std::dec << " ";
                    problem += "no abort naming the buffers first (events " + seen.str() + "); ";
                }
                if (taken.size() > all.size() || !std::equal(taken.begin(), taken.end(), all.begin()))
                    problem += "values lost or doubled before the abort; ";
            }
            EXPECT_TRUE(stress.Count(problem.empty())) << c.name << ", cycle " << cycle << ": " << problem;
        }
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

// The memory this process has committed (private pages), walked region by region.
ULONGLONG CommittedBytes()
{
    ULONGLONG total = 0;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    auto* at = static_cast<BYTE*>(system.lpMinimumApplicationAddress);
    MEMORY_BASIC_INFORMATION info{};
    while (at < system.lpMaximumApplicationAddress && VirtualQuery(at, &info, sizeof(info)) == sizeof(info))
    {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
            total += info.RegionSize;
        at = static_cast<BYTE*>(info.BaseAddress) + info.RegionSize;
    }
    return total;
}

// The most committed at any moment while it lives, sampled on a thread of its own.
class CommitWatch
{
public:
    CommitWatch()
        : m_baseline(CommittedBytes())
        , m_thread([this] {
            while (!m_stop.load())
            {
                const ULONGLONG now = CommittedBytes();
                m_peak = std::max(m_peak.load(), now);
                Sleep(1);
            }
        })
    {
    }
    ~CommitWatch() { Stop(); }
    // The peak above what was committed before.
    ULONGLONG Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak.load() > m_baseline ? m_peak.load() - m_baseline : 0;
    }

private:
    const ULONGLONG m_baseline;
    std::atomic<ULONGLONG> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An upstream allocator that announces 2^31-1 bytes and an 8 MiB sample,
// through one and through three change detections, with downstream asking
// for one or for 64 buffers: under 512 MiB committed in all, from connection
// to the end of the run, and the marks exact (or the stream aborted).
TEST_F(BufferRaceStress, HostileAnnouncedSizesCommitWithinTheBound)
{
    constexpr size_t kSample = 8u << 20;
    constexpr ULONGLONG kLimit = 512ull << 20;
    StressCase stress("hostile announced sizes, committed memory measured", 300);
    std::mt19937 random(2304);
    std::vector<BYTE> bytes(kSample);
    for (BYTE& b : bytes)
        b = random() % 4 == 0 ? BYTE(random()) : 0;
    TestScript script;
    script.push_back(TestScriptItem::Sample(bytes));
    script[0].discontinuity = true;
    for (const size_t filters : {size_t(1), size_t(3)})
    {
        // The marks at the end of the row: each filter marks the one before.
        std::vector<BYTE> expected = bytes;
        for (size_t i = 0; i < filters; ++i)
            expected = ReferenceMarker().Mark(expected, 1, true);
        for (const LONG downstreamBuffers : {1L, 64L})
        {
            std::ostringstream name;
            name << filters << " filter(s), downstream asks for " << downstreamBuffers << " buffer(s)";
            ULONGLONG committed = 0;
            std::string problem;
            {
                CommitWatch watch;
                std::vector<ComPtr<IBaseFilter>> row;
                for (size_t i = 0; i < filters; ++i)
                    row.push_back(CreateFilter(CLSID_VqxChangeDetection));
                TestSourceOptions sourceOptions;
                sourceOptions.notifiedBufferSize = MAXLONG;
                sourceOptions.bufferCount = 1;
                TestSinkOptions sinkOptions;
                sinkOptions.hasRequirements = true;
                sinkOptions.requirements = {downstreamBuffers, MAXLONG, 1, 0};
                StressChain chain(TypeOfWidth(1), script, row, sourceOptions, sinkOptions);
                ASSERT_TRUE(chain.filter);
                const HRESULT connected = chain.Connect();
                if (SUCCEEDED(connected))
                {
                    const std::vector<FilterGraph::Event> events = chain.graph.RunUntilEnded();
                    const bool aborted = std::any_of(events.begin(), events.end(), [](const FilterGraph::Event& e) {
                        return e.code == EC_ERRORABORT;
                    });
                    if (!aborted)
                    {
                        problem += CheckCompleted(events);
                        if (Joined(chain.sink->Samples()) != expected)
                            problem += "wrong marks; ";
                    }
                }
                committed = watch.Stop();
            }
            if (committed >= kLimit)
                problem += std::to_string(committed >> 20) + " MiB committed; ";
            std::printf("[stress] %s: %llu MiB committed at most\n", name.str().c_str(), committed >> 20);
            EXPECT_TRUE(stress.Count(problem.empty())) << name.str() << ": " << problem;
        }
    }
    EXPECT_EQ(stress.Tried(), stress.Held());
}

} // namespace
