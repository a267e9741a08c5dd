#pragma once

// Vectorised loops of the change marking, one table per instruction set.
//
// A mark loop marks values 1 .. count-1 of `in` (values of the loop's width)
// by comparing each value with the one before it, and returns count. A buffer
// shorter than one vector of marks plus one is left alone: the loop returns 1
// and the caller marks it value by value. The first and the last vector are
// stored unaligned and may overlap their neighbours; the vectors between
// them are stored aligned, through the cache or, in the streaming loops, past
// it with non-temporal stores.
//
// A count loop returns how many of `count` bytes are the changed mark.
//
// The AVX2 and AVX-512 tables live in translation units built for those
// instruction sets and are used only after the processor has been checked;
// these declarations are plain C++.

#include <cstddef>
#include <cstdint>

namespace Velotra::ChangeMarking::Blocks
{

using MarkLoop = std::size_t (*)(const std::uint8_t* in, std::size_t count, std::uint8_t* out);
using CountLoop = std::size_t (*)(const std::uint8_t* marks, std::size_t count);

struct PathLoops
{
    MarkLoop mark[3];      // 8-, 16- and 32-bit values, stores through the cache
    MarkLoop streaming[3]; // the same with non-temporal stores
    CountLoop countChanged;
};

extern const PathLoops kSse2Loops;
extern const PathLoops kAvx2Loops;
extern const PathLoops kAvx512Loops;

} // namespace Velotra::ChangeMarking::Blocks
