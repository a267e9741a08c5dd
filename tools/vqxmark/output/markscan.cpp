/*
 * Counts the change marks and foreign bytes in a run of marks and finds the first and last change.
 * The helpers here work on blocks of 16 bytes with SSE2 and take the remaining bytes singly, so
 * the run may have any length or alignment. ScanMarks makes a separate pass for each figure and
 * searches for positions only if there is a change.
 */
#include "output/markscan.h"

#include "changemarking.h"

#include <emmintrin.h>

#include <algorithm>

namespace Velotra::Mark
{
namespace
{

using ChangeMarking::kMarkChanged;
using ChangeMarking::kMarkUnchanged;

constexpr std::size_t kLanes = 16;

// Bytes that are neither mark: 127 and 128 become 0 and 1 after subtracting
// 127, so a byte is foreign where the saturated difference minus 1 is not 0.
std::size_t CountForeign(std::span<const std::uint8_t> marks)
{
    const std::uint8_t* p = marks.data();
    const std::size_t n = marks.size();
    const __m128i low = _mm_set1_epi8(static_cast<char>(kMarkChanged));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i zero = _mm_setzero_si128();
    std::size_t foreign = 0;
    std::size_t i = 0;
    while (i + kLanes <= n)
    {
        // At most 255 blocks per byte counter before it is summed.
        const std::size_t end = std::min(n - (n - i) % kLanes, i + 255 * kLanes);
        __m128i counts = zero;
        for (; i < end; i += kLanes)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // The first subtraction wraps, the second stops at 0: 127 and 128 both end at 0, while
            // 130 gives 2 and 126 gives 254.
            const __m128i off = _mm_subs_epu8(_mm_sub_epi8(v, low), one);
            // The inverted comparison is -1 in a foreign lane and 0 elsewhere; subtracting it adds
            // 1 to that lane's counter.
            counts = _mm_sub_epi8(counts, _mm_xor_si128(_mm_cmpeq_epi8(off, zero), _mm_set1_epi8(-1)));
        }
        // Adds up the eight counters of each half, giving two sums at bytes 0 and 8.
        const __m128i sums = _mm_sad_epu8(counts, zero);
        foreign += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    // The cast wraps 126 to 255, which counts as foreign; as a plain int it would be -1 and be
    // missed.
    for (; i < n; ++i)
        foreign += static_cast<std::uint8_t>(p[i] - kMarkChanged) > 1;
    return foreign;
}

// Bit k of the result is set when byte k is a change mark. Reads 16 bytes, so the caller must have
// that many left.
unsigned ChangedLanes(const std::uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kMarkChanged)))));
}

std::ptrdiff_t FindFirst(std::span<const std::uint8_t> marks)
{
    const std::uint8_t* p = marks.data();
    const std::size_t n = marks.size();
    std::size_t i = 0;
    // The lowest set bit is the earliest byte: lanes 8 in the block at 32 gives 35. __builtin_ctz
    // is undefined for 0, hence the test.
    for (; i + kLanes <= n; i += kLanes)
        if (const unsigned lanes = ChangedLanes(p + i); lanes != 0)
            return static_cast<std::ptrdiff_t>(i + __builtin_ctz(lanes));
    for (; i < n; ++i)
        if (p[i] == kMarkChanged)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::ptrdiff_t FindLast(std::span<const std::uint8_t> marks)
{
    const std::uint8_t* p = marks.data();
    std::size_t n = marks.size();
    // Blocks are taken from the end, so the bytes left over are the first ones. The highest set
    // bit is the latest byte: with n 40 and highest bit 5, the result is 24 + 5 = 29.
    for (; n >= kLanes; n -= kLanes)
        if (const unsigned lanes = ChangedLanes(p + n - kLanes); lanes != 0)
            return static_cast<std::ptrdiff_t>(n - kLanes + 31 - __builtin_clz(lanes));
    while (n-- > 0)
        if (p[n] == kMarkChanged)
            return static_cast<std::ptrdiff_t>(n);
    return -1;
}

} // namespace

MarkScan ScanMarks(std::span<const std::uint8_t> marks)
{
    static_assert(kMarkUnchanged == kMarkChanged + 1, "the foreign count takes the marks as neighbours");
    MarkScan scan;
    scan.changes = ChangeMarking::CountChangedMarks(marks);
    scan.foreign = CountForeign(marks);
    if (scan.changes != 0)
    {
        scan.first = FindFirst(marks);
        scan.last = FindLast(marks);
    }
    return scan;
}

} // namespace Velotra::Mark
