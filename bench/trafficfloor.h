#pragma once

// Passes that move a buffer's bytes and compare nothing: the traffic floor
// the change marking is judged against. Each has a version per vector width;
// the bench keeps the fastest the processor has.

#include <cstddef>
#include <cstdint>

namespace TrafficFloor
{

enum class Kind
{
    Sse2,
    Avx2,
    Avx512
};

bool ProcessorHas(Kind kind);

// Reads `bytes` bytes (a multiple of 256) and returns something that depends
// on every one of them, so the reads are not optimised away.
std::uint64_t ReadPass(Kind kind, const std::uint8_t* in, std::size_t bytes);

// Writes one byte per `width`-byte value of `in` (`count` a multiple of 256)
// to `out` (aligned to 64 bytes), non-temporal when `streaming`: the traffic
// of the marking without its compares. With `prefetchAhead` other than 0 it
// prefetches the input that many bytes ahead, as the marking's streaming
// loops do.
void NarrowingCopy(Kind kind, const std::uint8_t* in, std::size_t count, unsigned width, std::uint8_t* out,
                   bool streaming, std::size_t prefetchAhead = 0);

// The narrowing copy with the marking's loads: each input vector and the same
// one a value earlier, combined without a compare (values from the 128th on;
// the first 128 output bytes are left alone). Beside NarrowingCopy it shows
// what the second, unaligned load costs.
void NeighbourCopy(Kind kind, const std::uint8_t* in, std::size_t count, unsigned width, std::uint8_t* out,
                   bool streaming);

} // namespace TrafficFloor
