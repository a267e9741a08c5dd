#pragma once
// The ds64 chunk of an RF64 (or BW64) file: the 64-bit RIFF and data sizes
// that do not fit the 32-bit size fields, and the table of other chunks'
// 64-bit sizes. Plain C++, built natively with the chunk parser.

#include <cstddef>
#include <cstdint>

namespace Velotra::Mark::WavChunks
{

// The fixed part: RIFF size, data size, sample count (8 bytes each), table length.
inline constexpr std::uint32_t kDs64FixedBytes = 28;
// Table entries kept: further ones are not looked at (no writer uses more).
inline constexpr std::size_t kDs64TableEntries = 8;

struct Ds64
{
    std::uint64_t riffSize = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t sampleCount = 0;
    std::size_t entries = 0;
    std::uint32_t ids[kDs64TableEntries] = {};
    std::uint64_t sizes[kDs64TableEntries] = {};

    // The 64-bit size of the chunk whose 32-bit size field is 0xFFFFFFFF:
    // data from the fixed part, others from the table; 0xFFFFFFFF when the
    // table does not have it.
    std::uint64_t SizeOf(std::uint32_t id, std::uint32_t dataId) const;
};

// The chunk's content as far as it was read: bytes of it, of which size are
// valid (at least kDs64FixedBytes).
Ds64 ReadDs64(const std::uint8_t* content, std::size_t size);

} // namespace Velotra::Mark::WavChunks
