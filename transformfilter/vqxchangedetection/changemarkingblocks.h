#pragma once

// Vectorised inner loops of the change marking. Each marks value i by
// comparing it with value i-1, from index `first` (at least 1) on, in whole
// blocks, and returns the index of the first value it left for the caller's
// scalar tail. `in` holds `count` values of the loop's width.
//
// The AVX2 loops live in a translation unit built for AVX2 and run only after
// the processor has been checked; these declarations are plain C++.

#include <cstddef>
#include <cstdint>

namespace Velotra::ChangeMarking::Blocks {

std::size_t MarkInt8Sse2(const std::uint8_t* in, std::size_t first, std::size_t count,
                         std::uint8_t* out);
std::size_t MarkInt16Sse2(const std::uint8_t* in, std::size_t first, std::size_t count,
                         std::uint8_t* out);
std::size_t MarkInt32Sse2(const std::uint8_t* in, std::size_t first, std::size_t count,
                         std::uint8_t* out);

std::size_t MarkInt8Avx2(const std::uint8_t* in, std::size_t first, std::size_t count,
                         std::uint8_t* out);
std::size_t MarkInt16Avx2(const std::uint8_t* in, std::size_t first, std::size_t count,
                         std::uint8_t* out);
std::size_t MarkInt32Avx2(const std::uint8_t* in, std::size_t first, std::size_t count,
                         std::uint8_t* out);

} // namespace Velotra::ChangeMarking::Blocks
