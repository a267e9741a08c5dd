#pragma once

// Change marking: one mark per signal value, 127 where the value differs from
// the one before it, 128 where it does not. The comparison value is carried
// from one sample to the next, so a stream is marked as one sequence.

#include <cstddef>
#include <cstdint>
#include <span>

namespace Velotra::ChangeMarking
{

inline constexpr std::uint8_t kMarkChanged = 127;
inline constexpr std::uint8_t kMarkUnchanged = 128;

enum class MarkStatus
{
    Marked,           // count marks written, lastValue is the new comparison value
    OutputTooSmall,   // count exceeds the output capacity: nothing written
    UnsupportedWidth, // the value width is not 1, 2 or 4 bytes: nothing written
};

struct MarkResult
{
    MarkStatus status;
    std::size_t count;      // values in the input: whole values only, trailing bytes ignored
    std::int32_t lastValue; // what the next value compares with; unchanged unless Marked
};

// Instruction-set paths of the marking. Scalar is the reference loop; the
// vectorised paths give the same marks and are chosen once per process.
enum class MarkingPath
{
    Scalar,
    Sse2,
    Avx2,
    Avx512
};

// What the processor offers (and the operating system saves) that decides
// the path.
struct ProcessorFeatures
{
    bool avx2 = false;
    bool avx512f = false;
    bool avx512bw = false; // the 8- and 16-bit compares of AVX-512
};

// Above this many bytes of input and output together the marks are written
// with non-temporal stores: such buffers do not stay in the caches anyway,
// and a store past them saves reading each output line before writing it.
inline constexpr std::size_t kStreamingFootprint = std::size_t{8} << 20;

// Marks the little-endian signed values of `input` (bytesPerValue 1, 2 or 4,
// sign-extended to 32 bits) into `output`. A discontinuity seeds the
// comparison with the first value and gives the first mark that of the
// second. `input` and `output` must not overlap.
MarkResult MarkChanges(std::span<const std::uint8_t> input, unsigned bytesPerValue, bool discontinuity,
                       std::int32_t lastValue, std::span<std::uint8_t> output);

// The same on a given path; the caller makes sure the processor has it.
MarkResult MarkChangesOn(MarkingPath path, std::span<const std::uint8_t> input, unsigned bytesPerValue,
                         bool discontinuity, std::int32_t lastValue, std::span<std::uint8_t> output);

// The path MarkChanges takes on this processor: the widest that it has.
MarkingPath SelectedMarkingPath();

ProcessorFeatures DetectProcessorFeatures();

// The widest path that processors with `features` can run; SSE2 is part of
// every 64-bit x86 processor.
MarkingPath WidestMarkingPath(ProcessorFeatures features);

// Whether this processor can run `path`.
bool ProcessorHasPath(MarkingPath path);

// How many bytes of `marks` are the changed mark, vectorised like the marking.
std::size_t CountChangedMarks(std::span<const std::uint8_t> marks);

// The same on a given path; the caller makes sure the processor has it.
std::size_t CountChangedMarksOn(MarkingPath path, std::span<const std::uint8_t> marks);

} // namespace Velotra::ChangeMarking
