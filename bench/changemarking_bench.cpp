// Times the change marking of each value width on every path the processor
// has, for an input that fits the caches (64 KiB) and one that does not
// (64 MiB), and prints one line per case:
//   ratio = marking time / memcpy of the same input buffer;
//   limit = marking time / the traffic floor (memory-sized lines only): the
//           fastest narrowing copy that reads the same w*N input bytes and
//           writes N output bytes with the kernel's kind of stores, comparing
//           nothing.
// The floor is checked against memcpy and a plain read pass: per byte moved
// it must be at least as fast as the better of them, or it is no floor.
// Every figure is the median of interleaved repetitions, so all passes see
// the same machine state. The measuring thread runs on one processor at a
// raised priority, every buffer is written before any timing (no page is
// first touched while timed), and each set of passes runs untimed first until
// the processor's clock has ramped up.

#include "changemarking.h"
#include "changemarkingloop.h"
#include "trafficfloor.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace Velotra::ChangeMarking;

constexpr double kInCacheGoal = 1.0; // marking time / memcpy time, 64 KiB
constexpr double kMemoryGoal = 1.05; // marking time / traffic floor time, 64 MiB
constexpr unsigned kWidths[] = {1, 2, 4};

// Bytes a second the measuring processor copies 64 KiB at, at its best.
double gCopyRate = 0;

double Now()
{
    static const double ticksPerSecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / ticksPerSecond;
}

const char* PathName(MarkingPath path)
{
    switch (path)
    {
    case MarkingPath::Scalar:
        return "scalar";
    case MarkingPath::Sse2:
        return "SSE2";
    case MarkingPath::Avx2:
        return "AVX2";
    case MarkingPath::Avx512:
        return "AVX512";
    }
    return "?";
}

// A signal with runs of equal values, so both marks occur often.
void FillSignal(std::uint8_t* signal, std::size_t bytes)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> run(1, 12);
    std::size_t i = 0;
    while (i < bytes)
    {
        const auto value = static_cast<std::uint8_t>(random());
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(run(random)) * 4, bytes - i);
        std::memset(signal + i, value, n);
        i += n;
    }
}

// A buffer of whole pages from the system, the data at a fixed offset into
// the first page: the same placement relative to pages on every run (memcpy's
// speed in cache differs by half between placements), and every page written
// once so that no timed pass takes its page faults.
struct PageBuffer
{
    PageBuffer(std::size_t bytes, std::size_t offset)
        : base(static_cast<std::uint8_t*>(
              VirtualAlloc(nullptr, bytes + offset, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)))
        , data(base + offset)
    {
        if (!base)
        {
            std::fprintf(stderr, "VirtualAlloc of %zu bytes failed\n", bytes + offset);
            std::exit(1);
        }
        std::memset(base, 0x55, bytes + offset);
    }
    ~PageBuffer() { VirtualFree(base, 0, MEM_RELEASE); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    std::uint8_t* base;
    std::uint8_t* data;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds of one call, repeated `calls` times.
double SecondsPerCall(std::size_t calls, const std::function<void()>& pass)
{
    const double start = Now();
    for (std::size_t c = 0; c < calls; ++c)
        pass();
    return (Now() - start) / static_cast<double>(calls);
}

// Runs the passes in turn, untimed, for at least `seconds`: the clock ramps
// up and the caches and predictors hold what the timed turns will see.
void WarmUp(const std::vector<std::function<void()>>& passes, double seconds)
{
    const double end = Now() + seconds;
    do
        for (const auto& pass : passes)
            pass();
    while (Now() < end);
}

// Times the passes in turn, `repetitions` times, the order rotating so that
// none always follows the same one; returns each pass's seconds per call by
// repetition.
std::vector<std::vector<double>> TimeInTurns(const std::vector<std::function<void()>>& passes, std::size_t calls,
                                             int repetitions)
{
    WarmUp(passes, 0.05);
    std::vector<std::vector<double>> seconds(passes.size());
    for (int r = 0; r < repetitions; ++r)
        for (std::size_t k = 0; k < passes.size(); ++k)
        {
            const std::size_t which = (k + static_cast<std::size_t>(r)) % passes.size();
            seconds[which].push_back(SecondsPerCall(calls, passes[which]));
        }
    return seconds;
}

// The ratio of pass a's time to pass b's, `repetitions` times, each from
// the turns a, b, b, a of `calls` calls: a drift that is steady over the four
// turns moves both sides alike. Also gives each pass's seconds per call.
struct Paired
{
    std::vector<double> ratios;
    std::vector<double> aSeconds;
    std::vector<double> bSeconds;
};

Paired TimePaired(const std::function<void()>& a, const std::function<void()>& b, std::size_t calls, int repetitions)
{
    WarmUp({a, b}, 0.05);
    Paired paired;
    for (int r = 0; r < repetitions; ++r)
    {
        const double a1 = SecondsPerCall(calls, a);
        const double b1 = SecondsPerCall(calls, b);
        const double b2 = SecondsPerCall(calls, b);
        const double a2 = SecondsPerCall(calls, a);
        paired.ratios.push_back((a1 + a2) / (b1 + b2));
        paired.aSeconds.push_back((a1 + a2) / 2);
        paired.bSeconds.push_back((b1 + b2) / 2);
    }
    return paired;
}

std::vector<TrafficFloor::Kind> FloorKinds()
{
    std::vector<TrafficFloor::Kind> kinds;
    for (auto kind : {TrafficFloor::Kind::Sse2, TrafficFloor::Kind::Avx2, TrafficFloor::Kind::Avx512})
        if (TrafficFloor::ProcessorHas(kind))
            kinds.push_back(kind);
    return kinds;
}

const char* KindName(TrafficFloor::Kind kind)
{
    switch (kind)
    {
    case TrafficFloor::Kind::Sse2:
        return "SSE2";
    case TrafficFloor::Kind::Avx2:
        return "AVX2";
    case TrafficFloor::Kind::Avx512:
        return "AVX512";
    }
    return "?";
}

// A floor: its vector width and how far ahead it prefetches (0: not at all).
struct Floor
{
    TrafficFloor::Kind kind;
    std::size_t ahead;
};

std::string FloorName(Floor floor)
{
    return std::string(KindName(floor.kind)) + (floor.ahead ? "+prefetch" : "");
}

struct Verdicts
{
    int judged = 0;
    int missed = 0;
    void Judge(bool met)
    {
        ++judged;
        if (!met)
            ++missed;
    }
};

std::string Verdict(double value, double goal)
{
    char text[64];
    std::snprintf(text, sizeof text, "goal <= %.2f %s", goal, value <= goal ? "met" : "ABOVE TARGET");
    return text;
}

// Every marking is timed in turns with memcpy, and in turns with the floor of
// its width, and its ratio and limit are the medians of the ratios of each
// a, b, b, a set of turns.
void Measure(std::size_t bytes, std::size_t calls, int repetitions, const std::vector<MarkingPath>& paths,
             Verdicts& verdicts)
{
    const bool memorySized = bytes >= kStreamingFootprint;
    // Cache-line aligned, as the allocator's buffers are, and at different
    // offsets within a page, so that no two walk the same cache sets in step.
    PageBuffer input(bytes, 0);
    PageBuffer copy(bytes, 1024);
    PageBuffer marks(bytes, 2048);
    FillSignal(input.data, bytes);
    volatile std::uint64_t sink = 0;

    const std::function<void()> memcpyPass = [&] {
        std::memcpy(copy.data, input.data, bytes);
        sink = copy.data[bytes / 2];
    };
    auto floorPass = [&](Floor floor, unsigned width) -> std::function<void()> {
        return [&, floor, width] {
            TrafficFloor::NarrowingCopy(floor.kind, input.data, bytes / width, width, marks.data, memorySized,
                                        floor.ahead);
            sink = marks.data[bytes / width / 2];
        };
    };

    // The floors of every vector width, with memcpy and the read pass: the
    // fastest floor of each value width is the one the markings meet. From
    // memory each floor also runs with the marking's prefetch.
    const std::vector<TrafficFloor::Kind> kinds = FloorKinds();
    std::vector<Floor> floors;
    for (auto kind : kinds)
        floors.push_back({kind, 0});
    if (memorySized)
        for (auto kind : kinds)
            floors.push_back({kind, Velotra::ChangeMarking::Blocks::kPrefetchAhead});
    std::vector<std::function<void()>> passes{memcpyPass};
    for (auto kind : kinds)
        passes.push_back([&, kind] { sink = TrafficFloor::ReadPass(kind, input.data, bytes); });
    for (unsigned width : kWidths)
        for (Floor floor : floors)
            passes.push_back(floorPass(floor, width));
    const auto floorSeconds = TimeInTurns(passes, calls, repetitions);
    const double memcpySeconds = Median(floorSeconds[0]);
    double readSeconds = 1e30;
    for (std::size_t k = 0; k < kinds.size(); ++k)
        readSeconds = std::min(readSeconds, Median(floorSeconds[1 + k]));
    const double memcpyRate = 2.0 * bytes / memcpySeconds / 1e9; // reads and writes the input's size
    const double readRate = bytes / readSeconds / 1e9;
    std::printf("%6zu KiB  bytes moved per second: memcpy %.2f GB/s (%.2f GB/s of input), read pass %.2f GB/s\n",
                bytes / 1024, memcpyRate, memcpyRate / 2, readRate);
    std::vector<Floor> contenders[3];
    for (std::size_t w = 0; w < 3; ++w)
    {
        const unsigned width = kWidths[w];
        const double moved = static_cast<double>(bytes) + static_cast<double>(bytes) / width;
        double best = 1e30;
        std::printf("%6zu KiB  floor  %2u-bit  narrowing copy, %s stores, GB/s moved:", bytes / 1024, width * 8,
                    memorySized ? "non-temporal" : "ordinary");
        std::vector<double> floorTimes;
        for (std::size_t k = 0; k < floors.size(); ++k)
        {
            const double seconds = Median(floorSeconds[1 + kinds.size() + w * floors.size() + k]);
            std::printf(" %s %.2f (memcpy time x %.2f)", FloorName(floors[k]).c_str(), moved / seconds / 1e9,
                        seconds / memcpySeconds);
            best = std::min(best, seconds);
            floorTimes.push_back(seconds);
        }
        // The marking's limit is taken against every floor within a tenth of
        // the fastest: which one is fastest differs from run to run.
        contenders[w].clear();
        for (std::size_t k = 0; k < floors.size(); ++k)
            if (floorTimes[k] <= 1.1 * best)
                contenders[w].push_back(floors[k]);
        if (memorySized)
        {
            const bool real = moved / best / 1e9 >= std::max(memcpyRate, readRate);
            std::printf(": %s\n", real ? "a real floor (at least memcpy and the read pass)"
                                       : "NOT A REAL FLOOR (slower than memcpy or the read pass)");
            verdicts.Judge(real);
            // What the marking's second load of each vector, one value
            // earlier and across a cache line every 64 bytes, costs alone.
            std::printf("%6zu KiB  floor  %2u-bit  with the marking's loads (each vector again one value earlier), "
                        "time / floor:",
                        bytes / 1024, width * 8);
            for (auto kind : kinds)
            {
                const std::function<void()> neighbourPass = [&, kind, width] {
                    TrafficFloor::NeighbourCopy(kind, input.data, bytes / width, width, marks.data, true);
                    sink = marks.data[bytes / width / 2];
                };
                std::printf(" %s %.2f", KindName(kind),
                            Median(TimePaired(neighbourPass, floorPass({kind, 0}, width), 1, repetitions).ratios));
            }
        }
        std::printf("\n");
    }

    for (MarkingPath path : paths)
    {
        for (std::size_t w = 0; w < 3; ++w)
        {
            const unsigned width = kWidths[w];
            const std::function<void()> markPass = [&, path, width] {
                const MarkResult result =
                    MarkChangesOn(path, {input.data, bytes}, width, false, 0, {marks.data, bytes});
                sink = marks.data[result.count / 2];
            };
            // memcpy leaves dirty lines that whichever pass follows it writes
            // back: the floor takes turns with the marking alone.
            const std::size_t n = path == MarkingPath::Scalar ? 1 : calls;
            const int turns = path == MarkingPath::Scalar ? 5 : repetitions;
            // In cache the processor's speed comes and goes with the host's
            // load, and the ratio moves with it (memcpy slows more than the
            // marking): a case timed while memcpy ran below nine tenths of
            // the processor's best is timed again, up to four times, and the
            // fastest memcpy's figures kept.
            Paired withMemcpy = TimePaired(markPass, memcpyPass, n, turns);
            for (int retry = 0; !memorySized && retry < 4 && bytes / Median(withMemcpy.bSeconds) < 0.9 * gCopyRate;
                 ++retry)
            {
                Paired again = TimePaired(markPass, memcpyPass, n, turns);
                if (Median(again.bSeconds) < Median(withMemcpy.bSeconds))
                    withMemcpy = std::move(again);
            }
            const double ratio = Median(withMemcpy.ratios);
            const double markSeconds = Median(withMemcpy.aSeconds);
            const double memcpySecondsBeside = Median(withMemcpy.bSeconds);
            // Against each contending floor in turn; the highest ratio is the
            // limit.
            double limit = 0;
            std::string limitFloor;
            if (memorySized)
                for (Floor floor : contenders[w])
                {
                    const double r = Median(TimePaired(markPass, floorPass(floor, width), n, turns).ratios);
                    if (r > limit)
                    {
                        limit = r;
                        limitFloor = FloorName(floor);
                    }
                }
            const bool judged = path != MarkingPath::Scalar;
            std::printf("%6zu KiB  %-6s %2u-bit  marking %6.2f GB/s  memcpy %6.2f GB/s  ratio %5.2f", bytes / 1024,
                        PathName(path), width * 8, bytes / markSeconds / 1e9, bytes / memcpySecondsBeside / 1e9, ratio);
            if (memorySized)
            {
                std::printf("  limit %5.2f (%s floor)", limit, limitFloor.c_str());
                if (judged)
                {
                    std::printf("  %s", Verdict(limit, kMemoryGoal).c_str());
                    verdicts.Judge(limit <= kMemoryGoal);
                }
            }
            else if (judged)
            {
                std::printf("  %s", Verdict(ratio, kInCacheGoal).c_str());
                verdicts.Judge(ratio <= kInCacheGoal);
            }
            std::printf("%s\n", judged ? "" : "  (reference, no goal)");
        }
    }
    (void)sink;
}

} // namespace

// One processor and a raised priority for the measuring thread: a thread
// that migrates starts on cold caches and maybe a slower clock, and one that
// is preempted adds another's time to its own. The processor is the one that
// copies a cache-sized buffer fastest: on a shared host some processors run
// at half speed for seconds at a time (a busy sibling thread of the same
// core), and figures taken there differ from the rest. Returns the processor.
DWORD SteadyThread()
{
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
    constexpr std::size_t kBytes = 64 * 1024;
    PageBuffer from(kBytes, 0);
    PageBuffer to(kBytes, 1024);
    DWORD best = GetCurrentProcessorNumber();
    double bestSeconds = 1e30;
    double worstSeconds = 0;
    for (DWORD processor = 0; processor < 8 * sizeof(DWORD_PTR); ++processor)
    {
        const DWORD_PTR mask = DWORD_PTR{1} << processor;
        if (!(processMask & mask) || !SetThreadAffinityMask(GetCurrentThread(), mask))
            continue;
        Sleep(0); // moves the thread there
        const auto copy = [&] { std::memcpy(to.data, from.data, kBytes); };
        WarmUp({copy}, 0.005);
        double seconds = 1e30;
        for (int r = 0; r < 5; ++r)
            seconds = std::min(seconds, SecondsPerCall(200, copy));
        worstSeconds = std::max(worstSeconds, seconds);
        if (seconds < bestSeconds)
        {
            bestSeconds = seconds;
            best = processor;
        }
    }
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << best);
    Sleep(0);
    std::printf("Processor %lu copies 64 KiB at %.1f GB/s, the slowest processor at %.1f GB/s.\n",
                static_cast<unsigned long>(best), kBytes / bestSeconds / 1e9, kBytes / worstSeconds / 1e9);
    gCopyRate = kBytes / bestSeconds;
    return best;
}

int main()
{
    const DWORD processor = SteadyThread();
    std::vector<MarkingPath> paths;
    for (MarkingPath path : {MarkingPath::Sse2, MarkingPath::Avx2, MarkingPath::Avx512})
        if (ProcessorHasPath(path))
            paths.push_back(path);
    paths.push_back(MarkingPath::Scalar);

    std::printf("Change marking, selected path %s; medians of interleaved repetitions on processor %lu.\n"
                "Goals: in cache, ratio (marking time / memcpy of the same input) <= %.2f;\n"
                "from memory, limit (marking time / traffic floor of the same width) <= %.2f.\n",
                PathName(SelectedMarkingPath()), static_cast<unsigned long>(processor), kInCacheGoal, kMemoryGoal);
    Verdicts verdicts;
    Measure(64 * 1024, 200, 51, paths, verdicts);
    Measure(64 * 1024 * 1024, 1, 25, paths, verdicts);
    if (verdicts.missed == 0)
        std::printf("All %d goals met.\n", verdicts.judged);
    else
        std::printf("%d of %d goals ABOVE TARGET.\n", verdicts.missed, verdicts.judged);
    return 0;
}
