// Built with -msse2. A lane that compares equal is all ones: xor with 0x7F
// turns it into 128 (unchanged) and a zero lane into 127 (changed).

#include "changemarkingblocks.h"

#include <emmintrin.h>

namespace Velotra::ChangeMarking::Blocks {
namespace {

__m128i Load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store(std::uint8_t* p, __m128i marks)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(marks, _mm_set1_epi8(0x7F)));
}

} // namespace

std::size_t MarkInt8Sse2(const std::uint8_t* in, std::size_t first, std::size_t count,
                          std::uint8_t* out)
{
    // Four blocks a round: one block a round leaves the loop overhead in charge.
    std::size_t i = first;
    for (; i + 64 <= count; i += 64) {
        const std::uint8_t* p = in + i;
        Store(out + i, _mm_cmpeq_epi8(Load(p), Load(p - 1)));
        Store(out + i + 16, _mm_cmpeq_epi8(Load(p + 16), Load(p + 15)));
        Store(out + i + 32, _mm_cmpeq_epi8(Load(p + 32), Load(p + 31)));
        Store(out + i + 48, _mm_cmpeq_epi8(Load(p + 48), Load(p + 47)));
    }
    for (; i + 16 <= count; i += 16)
        Store(out + i, _mm_cmpeq_epi8(Load(in + i), Load(in + i - 1)));
    return i;
}

std::size_t MarkInt16Sse2(const std::uint8_t* in, std::size_t first, std::size_t count,
                          std::uint8_t* out)
{
    std::size_t i = first;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* p = in + 2 * i;
        const __m128i lo = _mm_cmpeq_epi16(Load(p), Load(p - 2));
        const __m128i hi = _mm_cmpeq_epi16(Load(p + 16), Load(p + 14));
        Store(out + i, _mm_packs_epi16(lo, hi));
    }
    return i;
}

std::size_t MarkInt32Sse2(const std::uint8_t* in, std::size_t first, std::size_t count,
                          std::uint8_t* out)
{
    std::size_t i = first;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* p = in + 4 * i;
        const __m128i a = _mm_cmpeq_epi32(Load(p), Load(p - 4));
        const __m128i b = _mm_cmpeq_epi32(Load(p + 16), Load(p + 12));
        const __m128i c = _mm_cmpeq_epi32(Load(p + 32), Load(p + 28));
        const __m128i d = _mm_cmpeq_epi32(Load(p + 48), Load(p + 44));
        Store(out + i, _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    return i;
}

} // namespace Velotra::ChangeMarking::Blocks
