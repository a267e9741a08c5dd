#pragma once
// Scans of a sample's marks for the summary, sixteen bytes at a time: the
// changed marks (the kernel's own count), the bytes that are no mark, and
// where the first and the last changed mark are.

#include <cstddef>
#include <cstdint>
#include <span>

namespace Velotra::Mark
{

struct MarkScan
{
    std::size_t changes = 0;   // bytes 127
    std::size_t foreign = 0;   // bytes neither 127 nor 128
    std::ptrdiff_t first = -1; // index of the first 127, -1 if none
    std::ptrdiff_t last = -1;  // index of the last 127, -1 if none
};

MarkScan ScanMarks(std::span<const std::uint8_t> marks);

} // namespace Velotra::Mark
