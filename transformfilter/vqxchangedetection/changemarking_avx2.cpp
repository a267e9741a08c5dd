// Built with -mavx2 and entered only when the processor has AVX2; everything
// here but the table is in the unnamed namespace, so no code built for AVX2
// is shared with another translation unit. Packing works within each 128-bit
// lane; a permutation puts the marks back in value order.

#include "changemarking.h"
#include "changemarkingloop.h"

#include <immintrin.h>

#include <algorithm>

namespace Velotra::ChangeMarking::Blocks
{
namespace
{

#define VQX_INLINE [[gnu::always_inline]] inline

VQX_INLINE __m256i Load(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Equal lanes are all ones: xor with 0x7F makes them 128 (unchanged) and the
// zero lanes 127 (changed).
VQX_INLINE __m256i Marks(__m256i equal)
{
    return _mm256_xor_si256(equal, _mm256_set1_epi8(0x7F));
}

struct Avx2
{
    static constexpr std::size_t kLanes = 32;
    VQX_INLINE static void StoreUnaligned(std::uint8_t* p, __m256i equal)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Marks(equal));
    }
    template <bool kStreaming>
    VQX_INLINE static void Store(std::uint8_t* p, __m256i equal)
    {
        if constexpr (kStreaming)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(p), Marks(equal));
        else
            _mm256_store_si256(reinterpret_cast<__m256i*>(p), Marks(equal));
    }
    VQX_INLINE static void Fence() { _mm_sfence(); }
};

// Neighbours by loading each vector again one value earlier.
template <class Width>
struct Reload
{
    Reload(const std::uint8_t*, std::size_t) {}
    VQX_INLINE __m256i Next(const std::uint8_t* in, std::size_t i) { return Width::Equal(in, i); }
};

struct Int8
{
    VQX_INLINE static __m256i Equal(const std::uint8_t* in, std::size_t i)
    {
        return _mm256_cmpeq_epi8(Load(in + i), Load(in + i - 1));
    }
    // One load a vector: the neighbours come from the vector before, joined
    // across the lanes by vperm2i128 and shifted in by vpalignr. Only the last
    // byte of `previous` counts, so it starts as that value broadcast.
    struct Carry
    {
        Carry(const std::uint8_t* in, std::size_t i)
            : previous(_mm256_set1_epi8(static_cast<char>(in[i - 1])))
        {
        }
        VQX_INLINE __m256i Next(const std::uint8_t* in, std::size_t i)
        {
            const __m256i current = Load(in + i);
            const __m256i straddle = _mm256_permute2x128_si256(previous, current, 0x21);
            const __m256i before = _mm256_alignr_epi8(current, straddle, 15);
            previous = current;
            return _mm256_cmpeq_epi8(current, before);
        }
        __m256i previous;
    };
};

struct Int16
{
    VQX_INLINE static __m256i Equal(const std::uint8_t* in, std::size_t i)
    {
        const std::uint8_t* p = in + 2 * i;
        const __m256i lo = _mm256_cmpeq_epi16(Load(p), Load(p - 2));
        const __m256i hi = _mm256_cmpeq_epi16(Load(p + 32), Load(p + 30));
        // Lane-wise packing leaves the quarters in the order 0, 2, 1, 3.
        return _mm256_permute4x64_epi64(_mm256_packs_epi16(lo, hi), 0xD8);
    }
    using Carry = Reload<Int16>;
};

struct Int32
{
    VQX_INLINE static __m256i Equal(const std::uint8_t* in, std::size_t i)
    {
        const std::uint8_t* p = in + 4 * i;
        const __m256i a = _mm256_cmpeq_epi32(Load(p), Load(p - 4));
        const __m256i b = _mm256_cmpeq_epi32(Load(p + 32), Load(p + 28));
        const __m256i c = _mm256_cmpeq_epi32(Load(p + 64), Load(p + 60));
        const __m256i d = _mm256_cmpeq_epi32(Load(p + 96), Load(p + 92));
        const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        // Each lane now holds four marks of a, b, c and d in turn.
        return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }
    using Carry = Reload<Int32>;
};

// Byte counters take at most 255 vectors before they are summed.
std::size_t CountChanged(const std::uint8_t* marks, std::size_t count)
{
    const __m256i changed = _mm256_set1_epi8(static_cast<char>(kMarkChanged));
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    std::size_t i = 0;
    while (i + 64 <= count)
    {
        const std::size_t end = i + 64 * std::min<std::size_t>((count - i) / 64, 255);
        __m256i a = zero;
        __m256i b = zero;
        for (; i < end; i += 64)
        {
            a = _mm256_sub_epi8(a, _mm256_cmpeq_epi8(Load(marks + i), changed));
            b = _mm256_sub_epi8(b, _mm256_cmpeq_epi8(Load(marks + i + 32), changed));
        }
        sums = _mm256_add_epi64(sums, _mm256_add_epi64(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero)));
    }
    std::size_t total = static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    for (; i < count; ++i)
        total += marks[i] == kMarkChanged;
    return total;
}

#undef VQX_INLINE

} // namespace

constinit const PathLoops kAvx2Loops = MakePathLoops<Avx2, Int8, Int16, Int32, CountChanged>();

} // namespace Velotra::ChangeMarking::Blocks
