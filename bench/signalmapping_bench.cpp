// The signal adapter's value mappings against memcpy of the same output, in
// one run: each layout's input (in cache, and from memory) mapped again and
// again, the best of several turns, as a ratio of its time to memcpy's time
// for the output it writes. Run by hand:
//   VQX_WINEPREFIX=... cmake/wine-run build/mingw64/bin/signalmapping_bench.exe
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "signalmapping.h"

namespace
{

using Clock = std::chrono::steady_clock;
using Velotra::SignalMapping::Layout;
using Velotra::SignalMapping::Mapping;

struct Case
{
    const char* name;
    Layout layout;
};

template <class Work>
double BestSeconds(Work&& work, int repeats)
{
    double best = 1e30;
    for (int turn = 0; turn < 5; ++turn)
    {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / repeats);
    }
    return best;
}

} // namespace

int main()
{
    const Case cases[] = {
        {"unsigned 8-bit, mono", {Mapping::FlipTopBit, 1, 1, 0, 1}},
        {"unsigned 8-bit, channel 2 of 2", {Mapping::FlipTopBit, 1, 2, 1, 1}},
        {"16-bit, channel 2 of 2", {Mapping::Copy, 2, 4, 2, 2}},
        {"24-bit, mono", {Mapping::Widen24, 3, 3, 0, 4}},
        {"24-bit, channel 2 of 2", {Mapping::Widen24, 3, 6, 3, 4}},
        {"32-bit or float, mono", {Mapping::Copy, 4, 4, 0, 4}},
        {"32-bit or float, channel 2 of 2", {Mapping::Copy, 4, 8, 4, 4}},
    };
    std::printf("mapping                              frames    time/memcpy of its output (lower is faster)\n");
    for (const std::size_t frames : {std::size_t{16384}, std::size_t{16} << 20})
    {
        const bool inCache = frames < (std::size_t{1} << 20);
        for (const Case& c : cases)
        {
            std::vector<std::uint8_t> input(frames * c.layout.frameBytes);
            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
            std::vector<std::uint8_t> output(frames * c.layout.outputBytes);
            std::vector<std::uint8_t> copy(output.size());
            const int repeats = inCache ? 2000 : 3;
            const double mapped = BestSeconds(
                [&] { Velotra::SignalMapping::MapFrames(c.layout, input.data(), frames, output.data()); }, repeats);
            const double copied = BestSeconds([&] { std::memcpy(copy.data(), input.data(), copy.size()); }, repeats);
            std::printf("%-34s %9zu %s  %5.2f  (%.2f GB/s of input)\n", c.name, frames, inCache ? "cache " : "memory",
                        mapped / copied, static_cast<double>(input.size()) / mapped / 1e9);
        }
    }
    return 0;
}
