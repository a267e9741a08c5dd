// Built with -mavx2 and entered only when the processor has AVX2, so this
// file holds no inline code that another translation unit could share.
// Packing works within each 128-bit lane; a permutation puts the marks back
// in value order.

#include "changemarkingblocks.h"

#include <immintrin.h>

namespace Velotra::ChangeMarking::Blocks {
namespace {

__m256i Load(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void Store(std::uint8_t* p, __m256i marks)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_xor_si256(marks, _mm256_set1_epi8(0x7F)));
}

} // namespace

std::size_t MarkInt8Avx2(const std::uint8_t* in, std::size_t first, std::size_t count,
                          std::uint8_t* out)
{
    std::size_t i = first;
    for (; i + 32 <= count; i += 32)
        Store(out + i, _mm256_cmpeq_epi8(Load(in + i), Load(in + i - 1)));
    return i;
}

std::size_t MarkInt16Avx2(const std::uint8_t* in, std::size_t first, std::size_t count,
                          std::uint8_t* out)
{
    std::size_t i = first;
    for (; i + 32 <= count; i += 32) {
        const std::uint8_t* p = in + 2 * i;
        const __m256i lo = _mm256_cmpeq_epi16(Load(p), Load(p - 2));
        const __m256i hi = _mm256_cmpeq_epi16(Load(p + 32), Load(p + 30));
        // Lane-wise packing leaves the quarters in the order 0, 2, 1, 3.
        Store(out + i, _mm256_permute4x64_epi64(_mm256_packs_epi16(lo, hi), 0xD8));
    }
    return i;
}

std::size_t MarkInt32Avx2(const std::uint8_t* in, std::size_t first, std::size_t count,
                          std::uint8_t* out)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = first;
    for (; i + 32 <= count; i += 32) {
        const std::uint8_t* p = in + 4 * i;
        const __m256i a = _mm256_cmpeq_epi32(Load(p), Load(p - 4));
        const __m256i b = _mm256_cmpeq_epi32(Load(p + 32), Load(p + 28));
        const __m256i c = _mm256_cmpeq_epi32(Load(p + 64), Load(p + 60));
        const __m256i d = _mm256_cmpeq_epi32(Load(p + 96), Load(p + 92));
        const __m256i packed =
            _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        // Each lane now holds four marks of a, b, c and d in turn.
        Store(out + i, _mm256_permutevar8x32_epi32(packed, order));
    }
    return i;
}

} // namespace Velotra::ChangeMarking::Blocks
