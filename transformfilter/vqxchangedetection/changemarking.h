#pragma once

// Change marking: one mark per signal value, 127 where the value differs from
// the one before it, 128 where it does not. The comparison value is carried
// from one sample to the next, so a stream is marked as one sequence.

#include <cstddef>
#include <cstdint>
#include <span>

namespace Velotra::ChangeMarking {

inline constexpr std::uint8_t kMarkChanged = 127;
inline constexpr std::uint8_t kMarkUnchanged = 128;

enum class MarkStatus {
    Marked,           // count marks written, lastValue is the new comparison value
    OutputTooSmall,   // count exceeds the output capacity: nothing written
    UnsupportedWidth, // the value width is not 1, 2 or 4 bytes: nothing written
};

struct MarkResult {
    MarkStatus status;
    std::size_t count;      // values in the input: whole values only, trailing bytes ignored
    std::int32_t lastValue; // what the next value compares with; unchanged unless Marked
};

// Instruction-set paths of the marking. Scalar is the reference loop; the
// vectorised paths give the same marks and are chosen once per process.
enum class MarkingPath { Scalar, Sse2, Avx2 };

// Marks the little-endian signed values of `input` (bytesPerValue 1, 2 or 4,
// sign-extended to 32 bits) into `output`. A discontinuity seeds the
// comparison with the first value and gives the first mark that of the
// second. `input` and `output` must not overlap.
MarkResult MarkChanges(std::span<const std::uint8_t> input, unsigned bytesPerValue,
                       bool discontinuity, std::int32_t lastValue,
                       std::span<std::uint8_t> output);

// The same on a given path; the caller makes sure the processor has it.
MarkResult MarkChangesOn(MarkingPath path, std::span<const std::uint8_t> input,
                         unsigned bytesPerValue, bool discontinuity, std::int32_t lastValue,
                         std::span<std::uint8_t> output);

// The path MarkChanges takes on this processor.
MarkingPath SelectedMarkingPath();

} // namespace Velotra::ChangeMarking
