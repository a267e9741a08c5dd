// Built with -mavx512bw and entered only when the processor has AVX-512F and
// AVX-512BW; everything here but the table is in the unnamed namespace, so no
// code built for AVX-512 is shared with another translation unit. Compares
// give bit masks, one bit a value, so the marks of 64 values come from one
// blend of the joined masks, with no packing.

#include "changemarking.h"
#include "changemarkingloop.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace Velotra::ChangeMarking::Blocks
{
namespace
{

#define VQX_INLINE [[gnu::always_inline]] inline

// The shifts use their masked forms with a full mask: GCC 12's unmasked forms
// start from an undefined vector, which its sanitizer builds warn about.

VQX_INLINE __m512i Load(const std::uint8_t* p)
{
    return _mm512_loadu_si512(p);
}

VQX_INLINE __m512i Marks(__mmask64 equal)
{
    return _mm512_mask_blend_epi8(equal, _mm512_set1_epi8(static_cast<char>(kMarkChanged)),
                                  _mm512_set1_epi8(static_cast<char>(kMarkUnchanged)));
}

struct Avx512
{
    static constexpr std::size_t kLanes = 64;
    VQX_INLINE static void StoreUnaligned(std::uint8_t* p, __mmask64 equal) { _mm512_storeu_si512(p, Marks(equal)); }
    template <bool kStreaming>
    VQX_INLINE static void Store(std::uint8_t* p, __mmask64 equal)
    {
        if constexpr (kStreaming)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(p), Marks(equal));
        else
            _mm512_store_si512(p, Marks(equal));
    }
    VQX_INLINE static void Fence() { _mm_sfence(); }
};

template <class Width>
struct Reload
{
    Reload(const std::uint8_t*, std::size_t) {}
    VQX_INLINE __mmask64 Next(const std::uint8_t* in, std::size_t i) { return Width::Equal(in, i); }
};

struct Int8
{
    VQX_INLINE static __mmask64 Equal(const std::uint8_t* in, std::size_t i)
    {
        return _mm512_cmpeq_epi8_mask(Load(in + i), Load(in + i - 1));
    }
    // One load a vector: valignq moves the vector before's last 128-bit lane
    // under the current one, vpalignr shifts the neighbours in per lane. Only
    // the last byte of `previous` counts, so it starts as that value broadcast.
    struct Carry
    {
        Carry(const std::uint8_t* in, std::size_t i)
            : previous(_mm512_set1_epi8(static_cast<char>(in[i - 1])))
        {
        }
        VQX_INLINE __mmask64 Next(const std::uint8_t* in, std::size_t i)
        {
            const __m512i current = Load(in + i);
            const __m512i straddle = _mm512_mask_alignr_epi64(current, 0xFF, current, previous, 6);
            const __m512i before = _mm512_alignr_epi8(current, straddle, 15);
            previous = current;
            return _mm512_cmpeq_epi8_mask(current, before);
        }
        __m512i previous;
    };
};

struct Int16
{
    VQX_INLINE static __mmask64 Equal(const std::uint8_t* in, std::size_t i)
    {
        const std::uint8_t* p = in + 2 * i;
        const __mmask32 lo = _mm512_cmpeq_epi16_mask(Load(p), Load(p - 2));
        const __mmask32 hi = _mm512_cmpeq_epi16_mask(Load(p + 64), Load(p + 62));
        return _mm512_kunpackd(hi, lo);
    }
    // Whole 512-bit loads of unaligned input cross a cache line each, so the
    // neighbours come from the vector before: vpermt2w takes its last value
    // and all but the last of the current one.
    struct Carry
    {
        Carry(const std::uint8_t* in, std::size_t i)
            : previous(_mm512_set1_epi16(static_cast<short>(in[2 * i - 2] | in[2 * i - 1] << 8)))
        {
        }
        VQX_INLINE __m512i Before(__m512i current)
        {
            const __m512i order = _mm512_set_epi16(62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                                                   45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31);
            const __m512i before = _mm512_permutex2var_epi16(previous, order, current);
            previous = current;
            return before;
        }
        VQX_INLINE __mmask64 Next(const std::uint8_t* in, std::size_t i)
        {
            const __m512i lo = Load(in + 2 * i);
            const __m512i hi = Load(in + 2 * i + 64);
            const __mmask32 loEqual = _mm512_cmpeq_epi16_mask(lo, Before(lo));
            const __mmask32 hiEqual = _mm512_cmpeq_epi16_mask(hi, Before(hi));
            return _mm512_kunpackd(hiEqual, loEqual);
        }
        __m512i previous;
    };
};

struct Int32
{
    VQX_INLINE static __mmask64 Equal(const std::uint8_t* in, std::size_t i)
    {
        const std::uint8_t* p = in + 4 * i;
        const __mmask16 a = _mm512_cmpeq_epi32_mask(Load(p), Load(p - 4));
        const __mmask16 b = _mm512_cmpeq_epi32_mask(Load(p + 64), Load(p + 60));
        const __mmask16 c = _mm512_cmpeq_epi32_mask(Load(p + 128), Load(p + 124));
        const __mmask16 d = _mm512_cmpeq_epi32_mask(Load(p + 192), Load(p + 188));
        return _mm512_kunpackd(_mm512_kunpackw(d, c), _mm512_kunpackw(b, a));
    }
    // valignd shifts the vector before's last value in, as for 16 bits.
    struct Carry
    {
        Carry(const std::uint8_t* in, std::size_t i)
        {
            std::int32_t last;
            std::memcpy(&last, in + 4 * i - 4, sizeof last);
            previous = _mm512_set1_epi32(last);
        }
        VQX_INLINE __mmask16 Equal(__m512i current)
        {
            const __mmask16 equal =
                _mm512_cmpeq_epi32_mask(current, _mm512_mask_alignr_epi32(current, 0xFFFF, current, previous, 15));
            previous = current;
            return equal;
        }
        VQX_INLINE __mmask64 Next(const std::uint8_t* in, std::size_t i)
        {
            const std::uint8_t* p = in + 4 * i;
            const __mmask16 a = Equal(Load(p));
            const __mmask16 b = Equal(Load(p + 64));
            const __mmask16 c = Equal(Load(p + 128));
            const __mmask16 d = Equal(Load(p + 192));
            return _mm512_kunpackd(_mm512_kunpackw(d, c), _mm512_kunpackw(b, a));
        }
        __m512i previous;
    };
};

// Byte counters take at most 255 vectors before they are summed; the last
// partial vector is read through a mask.
std::size_t CountChanged(const std::uint8_t* marks, std::size_t count)
{
    const __m512i changed = _mm512_set1_epi8(static_cast<char>(kMarkChanged));
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i zero = _mm512_setzero_si512();
    __m512i sums = zero;
    std::size_t i = 0;
    while (i < count)
    {
        const std::size_t end = i + std::min<std::size_t>(count - i, std::size_t{255} * 64);
        __m512i counters = zero;
        for (; i + 64 <= end; i += 64)
            counters = _mm512_mask_add_epi8(counters, _mm512_cmpeq_epi8_mask(Load(marks + i), changed), counters, one);
        if (i < end)
        {
            const __mmask64 valid = ~0ULL >> (64 - (end - i));
            const __m512i last = _mm512_maskz_loadu_epi8(valid, marks + i);
            counters = _mm512_mask_add_epi8(counters, _mm512_mask_cmpeq_epi8_mask(valid, last, changed), counters, one);
            i = end;
        }
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(counters, zero));
    }
    std::uint64_t lanes[8];
    _mm512_storeu_si512(lanes, sums);
    std::size_t total = 0;
    for (std::uint64_t lane : lanes)
        total += static_cast<std::size_t>(lane);
    return total;
}

#undef VQX_INLINE

} // namespace

constinit const PathLoops kAvx512Loops = MakePathLoops<Avx512, Int8, Int16, Int32, CountChanged>();

} // namespace Velotra::ChangeMarking::Blocks
