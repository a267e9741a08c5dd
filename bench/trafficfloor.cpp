// Each vector width is compiled for its own instruction set through target
// attributes and entered only when the processor has it.

#include "trafficfloor.h"

#include <immintrin.h>

namespace TrafficFloor
{
namespace
{

// A target attribute lets one function use an instruction set that the rest of the file is not
// compiled for. The always_inline helpers below carry the same macro as the loops that call them,
// since the compiler cannot inline a function into a caller that lacks its instruction set.
#define FLOOR_SSE2 [[gnu::target("sse2")]]
#define FLOOR_AVX2 [[gnu::target("avx2")]]
#define FLOOR_AVX512 [[gnu::target("avx512f,avx512bw")]]

// ORs the whole buffer into four accumulators, which are independent of each other so that a
// load's OR need not wait for the one just before it. The loop has no tail: a `bytes` of 100 would
// run steps at 0 and 64 and read up to byte 128, hence the multiple the header asks for.
FLOOR_SSE2 std::uint64_t ReadSse2(const std::uint8_t* in, std::size_t bytes)
{
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (std::size_t i = 0; i < bytes; i += 64)
    {
        const auto* p = reinterpret_cast<const __m128i*>(in + i);
        a = _mm_or_si128(a, _mm_loadu_si128(p));
        b = _mm_or_si128(b, _mm_loadu_si128(p + 1));
        c = _mm_or_si128(c, _mm_loadu_si128(p + 2));
        d = _mm_or_si128(d, _mm_loadu_si128(p + 3));
    }
    const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    // Folds 128 bits to 64: the unpack brings the high half down, and the OR joins it to the low
    // half, so a bit set anywhere in the input can reach the result.
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(all) | _mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
}

FLOOR_AVX2 std::uint64_t ReadAvx2(const std::uint8_t* in, std::size_t bytes)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    // Four 32-byte loads a step, so `bytes` has to be a multiple of 128 here.
    for (std::size_t i = 0; i < bytes; i += 128)
    {
        const auto* p = reinterpret_cast<const __m256i*>(in + i);
        a = _mm256_or_si256(a, _mm256_loadu_si256(p));
        b = _mm256_or_si256(b, _mm256_loadu_si256(p + 1));
        c = _mm256_or_si256(c, _mm256_loadu_si256(p + 2));
        d = _mm256_or_si256(d, _mm256_loadu_si256(p + 3));
    }
    const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    return static_cast<std::uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                                      _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3));
}

// The widest step of the three read loops, 256 bytes, which is where the header's multiple of 256
// comes from; it also suits the steps of 64 and 128.
FLOOR_AVX512 std::uint64_t ReadAvx512(const std::uint8_t* in, std::size_t bytes)
{
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
    for (std::size_t i = 0; i < bytes; i += 256)
    {
        a = _mm512_or_si512(a, _mm512_loadu_si512(in + i));
        b = _mm512_or_si512(b, _mm512_loadu_si512(in + i + 64));
        c = _mm512_or_si512(c, _mm512_loadu_si512(in + i + 128));
        d = _mm512_or_si512(d, _mm512_loadu_si512(in + i + 192));
    }
    return static_cast<std::uint64_t>(
        _mm512_reduce_or_epi64(_mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d))));
}

// One input vector at `p`; with kNeighbour combined with the same one a
// value earlier, as the marking loads it, but with no compare.
template <unsigned width, bool kNeighbour>
FLOOR_SSE2 [[gnu::always_inline]] inline __m128i LoadSse2(const std::uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Reads from `width` bytes before `p`, so the caller must have a whole value in front of it.
    // With 2-byte values and `p` at offset 256, this load covers bytes 254 to 269. The AND only
    // makes the result depend on both loads.
    if constexpr (kNeighbour)
        return _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - width)));
    return v;
}

template <unsigned width, bool kNeighbour>
FLOOR_AVX2 [[gnu::always_inline]] inline __m256i LoadAvx2(const std::uint8_t* p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (kNeighbour)
        return _mm256_and_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - width)));
    return v;
}

template <unsigned width, bool kNeighbour>
FLOOR_AVX512 [[gnu::always_inline]] inline __m512i LoadAvx512(const std::uint8_t* p)
{
    const __m512i v = _mm512_loadu_si512(p);
    if constexpr (kNeighbour)
        return _mm512_and_si512(v, _mm512_loadu_si512(p - width));
    return v;
}

// One output vector from `width` input vectors, by saturating packs: the
// bytes come out in lane order, which a floor need not undo.
template <unsigned width, bool kNeighbour>
FLOOR_SSE2 [[gnu::always_inline]] inline __m128i NarrowSse2(const std::uint8_t* p)
{
    if constexpr (width == 1)
        return LoadSse2<width, kNeighbour>(p);
    else if constexpr (width == 2)
        return _mm_packs_epi16(LoadSse2<width, kNeighbour>(p), LoadSse2<width, kNeighbour>(p + 16));
    // Reached with a width of 4 only, the other two having returned. 64 input bytes hold 16
    // values; the inner packs make two vectors of eight 16-bit values, the outer one 16 bytes.
    // Saturation means a value of 300 is stored as 127, not as its low byte, so the output is no
    // plain truncation.
    return _mm_packs_epi16(_mm_packs_epi32(LoadSse2<width, kNeighbour>(p), LoadSse2<width, kNeighbour>(p + 16)),
                           _mm_packs_epi32(LoadSse2<width, kNeighbour>(p + 32), LoadSse2<width, kNeighbour>(p + 48)));
}

template <unsigned width, bool kNeighbour>
FLOOR_AVX2 [[gnu::always_inline]] inline __m256i NarrowAvx2(const std::uint8_t* p)
{
    if constexpr (width == 1)
        return LoadAvx2<width, kNeighbour>(p);
    else if constexpr (width == 2)
        return _mm256_packs_epi16(LoadAvx2<width, kNeighbour>(p), LoadAvx2<width, kNeighbour>(p + 32));
    // The 256-bit packs work within each 128-bit half. In the 2-byte case above, the output holds
    // values 0-7, 16-23, 8-15 and 24-31, in that order; all 32 are there, only not in sequence.
    return _mm256_packs_epi16(
        _mm256_packs_epi32(LoadAvx2<width, kNeighbour>(p), LoadAvx2<width, kNeighbour>(p + 32)),
        _mm256_packs_epi32(LoadAvx2<width, kNeighbour>(p + 64), LoadAvx2<width, kNeighbour>(p + 96)));
}

template <unsigned width, bool kNeighbour>
FLOOR_AVX512 [[gnu::always_inline]] inline __m512i NarrowAvx512(const std::uint8_t* p)
{
    if constexpr (width == 1)
        return LoadAvx512<width, kNeighbour>(p);
    else if constexpr (width == 2)
        return _mm512_packs_epi16(LoadAvx512<width, kNeighbour>(p), LoadAvx512<width, kNeighbour>(p + 64));
    return _mm512_packs_epi16(
        _mm512_packs_epi32(LoadAvx512<width, kNeighbour>(p), LoadAvx512<width, kNeighbour>(p + 64)),
        _mm512_packs_epi32(LoadAvx512<width, kNeighbour>(p + 128), LoadAvx512<width, kNeighbour>(p + 192)));
}

// Prefetches the input `ahead` bytes past what one step of `kStep` values
// reads (nothing when `ahead` is 0), one prefetch a cache line.
template <unsigned kWidth, std::size_t kStep>
[[gnu::always_inline]] inline void Prefetch(const std::uint8_t* in, std::size_t i, std::size_t ahead)
{
    // Tested at run time, as the distance is an argument and not a template parameter. There is no
    // check against the end of the input, because a prefetch of an address outside the buffer does
    // not fault.
    if (!ahead)
        return;
    constexpr std::size_t kBytes = kStep * kWidth;
    const std::uint8_t* p = in + i * kWidth + ahead;
    // Steps shorter than a cache line would ask for the same line repeatedly. With 16 values of 1
    // byte, the test passes at i = 0, 64, 128, one step in four; with 2-byte values, one step in
    // two. Longer steps loop over their lines instead: 128 values of 4 bytes are 512 bytes, so 8
    // prefetches. Lines are counted from `in`, not from an aligned address.
    if constexpr (kBytes < 64)
    {
        if ((i * kWidth) % 64 == 0)
            __builtin_prefetch(p, 0, 3);
    }
    else
        for (std::size_t line = 0; line < kBytes; line += 64)
            __builtin_prefetch(p + line, 0, 3);
}

// The neighbour copies start at value 128, so that every load one value
// earlier stays in the buffer and the stores stay aligned.
template <bool kNeighbour>
constexpr std::size_t kFirst = kNeighbour ? 128 : 0;

// Writes 16 output bytes a step from 16 * kWidth input bytes. `count` must be a multiple of 16,
// since there is no tail loop, and `out` must be aligned to 16 bytes, because both kinds of store
// fault on an unaligned address.
template <unsigned kWidth, bool kStreaming, bool kNeighbour>
FLOOR_SSE2 void CopySse2(const std::uint8_t* in, std::size_t count, std::uint8_t* out, std::size_t ahead)
{
    for (std::size_t i = kFirst<kNeighbour>; i < count; i += 16)
    {
        Prefetch<kWidth, 16>(in, i, ahead);
        // `i` counts values, so it is scaled by the width for the input but used as it is for the
        // output, where a value takes one byte.
        const __m128i v = NarrowSse2<kWidth, kNeighbour>(in + i * kWidth);
        if constexpr (kStreaming)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), v);
        else
            _mm_store_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    // Non-temporal stores are weakly ordered; the fence makes them visible before any store that
    // follows the copy. It also runs after ordinary stores, which do not need it.
    _mm_sfence();
}

template <unsigned kWidth, bool kStreaming, bool kNeighbour>
FLOOR_AVX2 void CopyAvx2(const std::uint8_t* in, std::size_t count, std::uint8_t* out, std::size_t ahead)
{
    // Two 32-byte vectors a step fill one whole 64-byte line of the aligned output, which lets
    // streaming stores go out as full lines. The first neighbour value, 128, is a multiple of the
    // step here and in the other two loops, so the same `count` ends them all exactly.
    for (std::size_t i = kFirst<kNeighbour>; i < count; i += 64)
    {
        Prefetch<kWidth, 64>(in, i, ahead);
        const __m256i v0 = NarrowAvx2<kWidth, kNeighbour>(in + i * kWidth);
        const __m256i v1 = NarrowAvx2<kWidth, kNeighbour>(in + (i + 32) * kWidth);
        auto* o = reinterpret_cast<__m256i*>(out + i);
        if constexpr (kStreaming)
        {
            _mm256_stream_si256(o, v0);
            _mm256_stream_si256(o + 1, v1);
        }
        else
        {
            _mm256_store_si256(o, v0);
            _mm256_store_si256(o + 1, v1);
        }
    }
    _mm_sfence();
}

template <unsigned kWidth, bool kStreaming, bool kNeighbour>
FLOOR_AVX512 void CopyAvx512(const std::uint8_t* in, std::size_t count, std::uint8_t* out, std::size_t ahead)
{
    // 128 values a step, two output lines. A neighbour copy with a `count` of 128 or less does not
    // enter the loop and writes nothing.
    for (std::size_t i = kFirst<kNeighbour>; i < count; i += 128)
    {
        Prefetch<kWidth, 128>(in, i, ahead);
        const __m512i v0 = NarrowAvx512<kWidth, kNeighbour>(in + i * kWidth);
        const __m512i v1 = NarrowAvx512<kWidth, kNeighbour>(in + (i + 64) * kWidth);
        if constexpr (kStreaming)
        {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), v0);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i + 64), v1);
        }
        else
        {
            _mm512_store_si512(out + i, v0);
            _mm512_store_si512(out + i + 64, v1);
        }
    }
    _mm_sfence();
}

// Turns the run-time width and store kind into template arguments once per call, so that the copy
// loops carry no branch on either. A width other than 1 or 2 is taken as 4.
template <bool kNeighbour>
void Copy(Kind kind, const std::uint8_t* in, std::size_t count, unsigned width, std::uint8_t* out, bool streaming,
          std::size_t ahead)
{
// A macro because a function template cannot itself be passed as an argument. Its parameter is
// also called Copy and stands for the CopySse2, CopyAvx2 or CopyAvx512 given to it, not for the
// enclosing function.
#define FLOOR_COPY(Copy)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (streaming)                                                                                                 \
        {                                                                                                              \
            if (width == 1)                                                                                            \
                Copy<1, true, kNeighbour>(in, count, out, ahead);                                                      \
            else if (width == 2)                                                                                       \
                Copy<2, true, kNeighbour>(in, count, out, ahead);                                                      \
            else                                                                                                       \
                Copy<4, true, kNeighbour>(in, count, out, ahead);                                                      \
        }                                                                                                              \
        else                                                                                                           \
        {                                                                                                              \
            if (width == 1)                                                                                            \
                Copy<1, false, kNeighbour>(in, count, out, ahead);                                                     \
            else if (width == 2)                                                                                       \
                Copy<2, false, kNeighbour>(in, count, out, ahead);                                                     \
            else                                                                                                       \
                Copy<4, false, kNeighbour>(in, count, out, ahead);                                                     \
        }                                                                                                              \
    } while (false)

    // The processor is not checked here: a kind that ProcessorHas denies would run into an illegal
    // instruction, so callers ask first.
    switch (kind)
    {
    case Kind::Sse2:
        FLOOR_COPY(CopySse2);
        break;
    case Kind::Avx2:
        FLOOR_COPY(CopyAvx2);
        break;
    case Kind::Avx512:
        FLOOR_COPY(CopyAvx512);
        break;
    }
#undef FLOOR_COPY
}

} // namespace

bool ProcessorHas(Kind kind)
{
    __builtin_cpu_init();
    switch (kind)
    {
    case Kind::Sse2:
        // SSE2 belongs to the x86-64 baseline, so there is nothing to ask.
        return true;
    case Kind::Avx2:
        return __builtin_cpu_supports("avx2");
    case Kind::Avx512:
        // Both are needed, as FLOOR_AVX512 enables both: the 512-bit packs to bytes belong to
        // avx512bw, the loads, stores and ORs to avx512f.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
    return false;
}

std::uint64_t ReadPass(Kind kind, const std::uint8_t* in, std::size_t bytes)
{
    switch (kind)
    {
    case Kind::Sse2:
        return ReadSse2(in, bytes);
    case Kind::Avx2:
        return ReadAvx2(in, bytes);
    case Kind::Avx512:
        return ReadAvx512(in, bytes);
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

void NarrowingCopy(Kind kind, const std::uint8_t* in, std::size_t count, unsigned width, std::uint8_t* out,
                   bool streaming, std::size_t prefetchAhead)
{
    Copy<false>(kind, in, count, width, out, streaming, prefetchAhead);
}

void NeighbourCopy(Kind kind, const std::uint8_t* in, std::size_t count, unsigned width, std::uint8_t* out,
                   bool streaming)
{
    // The last 0 turns the prefetch off, so a comparison with NarrowingCopy is like for like only
    // when that one also runs with its default distance.
    Copy<true>(kind, in, count, width, out, streaming, 0);
}

} // namespace TrafficFloor
