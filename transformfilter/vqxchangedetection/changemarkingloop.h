#pragma once

// The loop shape shared by the vectorised paths. Each path's translation unit
// instantiates it with vector operations declared in its own unnamed
// namespace, so no instantiation built for one instruction set can stand in
// for another's at link time.
//
// `Ops` gives kLanes (marks per vector), StoreUnaligned, Store<streaming>
// (aligned) and Fence; `Width` gives Equal(in, i), the equality of values
// i .. i+kLanes-1 with their predecessors, and a Carry whose Next(in, i)
// gives the same for consecutive vectors, reusing what the vector before
// loaded.
//
// From memory the marking's reads trail those of a plain narrowing copy by a
// seventh: its extra work per line keeps the demand loads, and the hardware
// prefetcher they drive, too few lines ahead. The streaming loops therefore
// prefetch the input kPrefetchAhead bytes ahead, which brings them to the
// copy's speed; the copy itself gets no faster from it.

#include "changemarkingblocks.h"

#include <cstddef>
#include <cstdint>

namespace Velotra::ChangeMarking::Blocks
{

inline constexpr std::size_t kPrefetchAhead = 8192;
inline constexpr std::size_t kCacheLine = 64;

// `kBytes` is the size of one value of `Width`.
template <class Ops, class Width, bool kStreaming, std::size_t kBytes>
std::size_t MarkBlocks(const std::uint8_t* in, std::size_t count, std::uint8_t* out)
{
    constexpr std::size_t kLanes = Ops::kLanes;
    if (count <= kLanes)
        return 1;
    // The first vector, unaligned, covers the marks up to the first aligned
    // output address; the aligned ones then rewrite any overlap unchanged.
    Ops::StoreUnaligned(out + 1, Width::Equal(in, 1));
    std::size_t i = 1 + kLanes - (reinterpret_cast<std::uintptr_t>(out + 1) % kLanes);
    typename Width::Carry carry(in, i);
    for (; i + 4 * kLanes <= count; i += 4 * kLanes)
    {
        if constexpr (kStreaming)
        {
            // A prefetch past the input's end does not fault.
            const std::uint8_t* ahead = in + i * kBytes + kPrefetchAhead;
            for (std::size_t line = 0; line < 4 * kLanes * kBytes; line += kCacheLine)
                __builtin_prefetch(ahead + line, 0, 3);
        }
        Ops::template Store<kStreaming>(out + i, carry.Next(in, i));
        Ops::template Store<kStreaming>(out + i + kLanes, carry.Next(in, i + kLanes));
        Ops::template Store<kStreaming>(out + i + 2 * kLanes, carry.Next(in, i + 2 * kLanes));
        Ops::template Store<kStreaming>(out + i + 3 * kLanes, carry.Next(in, i + 3 * kLanes));
    }
    for (; i + kLanes <= count; i += kLanes)
        Ops::template Store<kStreaming>(out + i, carry.Next(in, i));
    // The last vector ends at the last value, overlapping the one before.
    if (i < count)
        Ops::StoreUnaligned(out + count - kLanes, Width::Equal(in, count - kLanes));
    if constexpr (kStreaming)
        Ops::Fence();
    return count;
}

template <class Ops, class Int8, class Int16, class Int32, CountLoop kCount>
constexpr PathLoops MakePathLoops()
{
    return {{MarkBlocks<Ops, Int8, false, 1>, MarkBlocks<Ops, Int16, false, 2>, MarkBlocks<Ops, Int32, false, 4>},
            {MarkBlocks<Ops, Int8, true, 1>, MarkBlocks<Ops, Int16, true, 2>, MarkBlocks<Ops, Int32, true, 4>},
            kCount};
}

} // namespace Velotra::ChangeMarking::Blocks
