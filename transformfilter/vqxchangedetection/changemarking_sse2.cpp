// Built with -msse2, the baseline of every 64-bit x86 processor.

#include "changemarking.h"
#include "changemarkingloop.h"

#include <emmintrin.h>

#include <algorithm>

namespace Velotra::ChangeMarking::Blocks
{
namespace
{

// Supplies the 128-bit operations from which MakePathLoops builds the SSE2 table. In a mark loop,
// a width's Equal compares 16 values with their predecessors and narrows the result to 16 byte
// lanes, which Sse2 turns into marks and stores. CountChanged works apart from these and fills the
// table's counting slot.
#define VQX_INLINE [[gnu::always_inline]] inline

VQX_INLINE __m128i Load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Equal lanes are all ones: xor with 0x7F makes them 128 (unchanged) and the
// zero lanes 127 (changed).
VQX_INLINE __m128i Marks(__m128i equal)
{
    return _mm_xor_si128(equal, _mm_set1_epi8(0x7F));
}

struct Sse2
{
    static constexpr std::size_t kLanes = 16;
    VQX_INLINE static void StoreUnaligned(std::uint8_t* p, __m128i equal)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Marks(equal));
    }
    // Both branches need p on a 16-byte boundary or the store faults; MarkBlocks steps to such an
    // address before its first call.
    template <bool kStreaming>
    VQX_INLINE static void Store(std::uint8_t* p, __m128i equal)
    {
        if constexpr (kStreaming)
            _mm_stream_si128(reinterpret_cast<__m128i*>(p), Marks(equal));
        else
            _mm_store_si128(reinterpret_cast<__m128i*>(p), Marks(equal));
    }
    // Non-temporal stores are weakly ordered, so the fence makes them visible before any store
    // that follows the loop.
    VQX_INLINE static void Fence() { _mm_sfence(); }
};

// Keeps nothing from the vector before: each Next loads the predecessors afresh, one value back
// and unaligned.
template <class Width>
struct Reload
{
    Reload(const std::uint8_t*, std::size_t) {}
    VQX_INLINE __m128i Next(const std::uint8_t* in, std::size_t i) { return Width::Equal(in, i); }
};

struct Int8
{
    // Needs i >= 1, because the second load starts at value i - 1.
    VQX_INLINE static __m128i Equal(const std::uint8_t* in, std::size_t i)
    {
        return _mm_cmpeq_epi8(Load(in + i), Load(in + i - 1));
    }
    using Carry = Reload<Int8>;
};

struct Int16
{
    VQX_INLINE static __m128i Equal(const std::uint8_t* in, std::size_t i)
    {
        const std::uint8_t* p = in + 2 * i;
        const __m128i lo = _mm_cmpeq_epi16(Load(p), Load(p - 2));
        const __m128i hi = _mm_cmpeq_epi16(Load(p + 16), Load(p + 14));
        // Signed saturation keeps -1 as 0xFF and 0 as 0, so the verdicts survive the narrowing.
        return _mm_packs_epi16(lo, hi);
    }
    using Carry = Reload<Int16>;
};

struct Int32
{
    VQX_INLINE static __m128i Equal(const std::uint8_t* in, std::size_t i)
    {
        const std::uint8_t* p = in + 4 * i;
        const __m128i a = _mm_cmpeq_epi32(Load(p), Load(p - 4));
        const __m128i b = _mm_cmpeq_epi32(Load(p + 16), Load(p + 12));
        const __m128i c = _mm_cmpeq_epi32(Load(p + 32), Load(p + 28));
        const __m128i d = _mm_cmpeq_epi32(Load(p + 48), Load(p + 44));
        // Packing a, b, c, d in this order leaves the verdict on value i + k in byte k.
        return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    using Carry = Reload<Int32>;
};

// Byte counters take at most 255 vectors before they are summed.
std::size_t CountChanged(const std::uint8_t* marks, std::size_t count)
{
    const __m128i changed = _mm_set1_epi8(static_cast<char>(kMarkChanged));
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    std::size_t i = 0;
    while (i + 32 <= count)
    {
        // For count 10000 the first batch takes 255 steps (8160 bytes), the second 57, and 16
        // bytes remain for the scalar tail.
        const std::size_t end = i + 32 * std::min<std::size_t>((count - i) / 32, 255);
        __m128i a = zero;
        __m128i b = zero;
        for (; i < end; i += 32)
        {
            // A match is -1, so subtracting it adds one to that lane's counter.
            a = _mm_sub_epi8(a, _mm_cmpeq_epi8(Load(marks + i), changed));
            b = _mm_sub_epi8(b, _mm_cmpeq_epi8(Load(marks + i + 16), changed));
        }
        // Against zero, the sum of absolute differences adds up each half's eight counters into a
        // 64-bit lane.
        sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
    }
    std::size_t total = static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                        static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    for (; i < count; ++i)
        total += marks[i] == kMarkChanged;
    return total;
}

#undef VQX_INLINE

} // namespace

constinit const PathLoops kSse2Loops = MakePathLoops<Sse2, Int8, Int16, Int32, CountChanged>();

} // namespace Velotra::ChangeMarking::Blocks
