/*
 * Decodes the little-endian fields of a ds64 chunk into a Ds64, which then answers size lookups by
 * chunk id.
 */
#include "input/ds64chunk.h"

namespace Velotra::Mark::WavChunks
{
namespace
{

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

constexpr std::size_t kEntryBytes = 12; // chunk id, 64-bit size

} // namespace

std::uint64_t Ds64::SizeOf(std::uint32_t id, std::uint32_t dataId) const
{
    if (id == dataId)
        return dataSize;
    // Entries are searched in file order, so the first of two with the same id wins.
    for (std::size_t i = 0; i < entries; ++i)
        if (ids[i] == id)
            return sizes[i];
    return 0xFFFFFFFFu;
}

Ds64 ReadDs64(const std::uint8_t* content, std::size_t size)
{
    Ds64 ds;
    ds.riffSize = Le64(content);
    ds.dataSize = Le64(content + 8);
    ds.sampleCount = Le64(content + 16);
    const std::uint32_t declared = Le32(content + 24);
    // The declared count is only an upper limit: the loop also ends at the array's capacity and at
    // the first entry not wholly read. With size 45, entry 0 ends at 40 and is kept; entry 1 would
    // end at 52, so entries stays 1.
    for (std::size_t i = 0; i < declared && i < kDs64TableEntries; ++i)
    {
        const std::size_t at = kDs64FixedBytes + i * kEntryBytes;
        if (at + kEntryBytes > size)
            break;
        ds.ids[i] = Le32(content + at);
        ds.sizes[i] = Le64(content + at + 4);
        ds.entries = i + 1;
    }
    return ds;
}

} // namespace Velotra::Mark::WavChunks
