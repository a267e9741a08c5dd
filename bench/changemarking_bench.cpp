// Times the change marking of each value width against memcpy of the same
// input buffer, for a buffer that fits the caches and one that does not, and
// prints the rates (bytes of input per second) and the ratios (marking time /
// copy time; the target is at most 1.5 for the vectorised paths; the scalar
// reference is shown for comparison).

#include "changemarking.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Velotra::ChangeMarking;

constexpr double kTargetRatio = 1.5;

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

// Seconds of one call, repeated often enough to last a few milliseconds.
template <typename Call>
double SecondsPerCall(std::size_t calls, Call call)
{
    const double start = Now();
    for (std::size_t i = 0; i < calls; ++i)
        call();
    return (Now() - start) / static_cast<double>(calls);
}

const char* PathName(MarkingPath path)
{
    switch (path) {
    case MarkingPath::Scalar: return "scalar";
    case MarkingPath::Sse2: return "SSE2";
    case MarkingPath::Avx2: return "AVX2";
    }
    return "?";
}

// A signal with runs of equal values, so both marks occur often.
std::vector<std::uint8_t> MakeSignal(std::size_t bytes)
{
    std::vector<std::uint8_t> signal(bytes);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> run(1, 12);
    std::size_t i = 0;
    while (i < bytes) {
        const auto value = static_cast<std::uint8_t>(random());
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(run(random)) * 4, bytes - i);
        std::memset(signal.data() + i, value, n);
        i += n;
    }
    return signal;
}

bool g_allWithinTarget = true;

// Copy and marking take turns, round after round, and each keeps its best
// round: both then see the same machine state, and the ratio holds up on a
// busy machine.
void Measure(std::size_t bytes, std::size_t callsPerRound, int rounds,
             const std::vector<MarkingPath>& paths)
{
    const std::vector<std::uint8_t> input = MakeSignal(bytes);
    std::vector<std::uint8_t> copy(bytes);
    std::vector<std::uint8_t> marks(bytes);
    volatile std::uint8_t sink = 0;

    for (MarkingPath path : paths) {
        for (unsigned width : {1u, 2u, 4u}) {
            std::int32_t lastValue = 0;
            double copySeconds = 1e30;
            double markSeconds = 1e30;
            for (int r = 0; r < rounds; ++r) {
                copySeconds = std::min(copySeconds, SecondsPerCall(callsPerRound, [&] {
                    std::memcpy(copy.data(), input.data(), bytes);
                    sink = copy[bytes / 2];
                }));
                markSeconds = std::min(markSeconds, SecondsPerCall(callsPerRound, [&] {
                    const MarkResult result =
                        MarkChangesOn(path, input, width, false, lastValue, marks);
                    lastValue = result.lastValue;
                    sink = marks[result.count / 2];
                }));
            }
            const double ratio = markSeconds / copySeconds;
            const bool judged = path != MarkingPath::Scalar;
            if (judged && ratio > kTargetRatio)
                g_allWithinTarget = false;
            std::printf("%6zu KiB  %-6s %2u-bit  marking %6.2f GB/s  memcpy %6.2f GB/s  ratio %5.2f%s\n",
                        bytes / 1024, PathName(path), width * 8, bytes / markSeconds / 1e9,
                        bytes / copySeconds / 1e9, ratio,
                        judged && ratio > kTargetRatio ? "  ABOVE TARGET" : "");
        }
    }
    (void)sink;
}

} // namespace

int main()
{
    std::vector<MarkingPath> paths{MarkingPath::Sse2};
    if (SelectedMarkingPath() == MarkingPath::Avx2)
        paths.push_back(MarkingPath::Avx2);
    paths.push_back(MarkingPath::Scalar);

    std::printf("Change marking against memcpy of the same input buffer "
                "(ratio = marking time / copy time, target <= %.1f; selected path %s)\n",
                kTargetRatio, PathName(SelectedMarkingPath()));
    Measure(64 * 1024, 1000, 15, paths);
    Measure(64 * 1024 * 1024, 2, 7, paths);
    std::printf("%s\n", g_allWithinTarget
                            ? "Every vectorised path is within the target for every width and size."
                            : "Some vectorised ratio is ABOVE the target.");
    return 0;
}
