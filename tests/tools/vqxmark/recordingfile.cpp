/*
 * Walks the chunks of a RIFF/WAVE image held in memory to fill a RecordingFile, then steps through
 * its data frame by frame to pull out one channel. The second step relies on the bits and
 * blockAlign that the first one stored. Both decode their numbers through one little-endian
 * helper, which leaves bounds checks to its callers.
 */
#include "recordingfile.h"

#include <algorithm>
#include <cstring>

namespace VqxMarkTest
{
namespace
{

// Takes at most 4 bytes, low byte first: 34 12 gives 0x1234.
std::uint32_t Le(const std::uint8_t* p, unsigned bytes)
{
    std::uint32_t value = 0;
    for (unsigned b = 0; b < bytes; ++b)
        value |= std::uint32_t(p[b]) << (8 * b);
    return value;
}

} // namespace

// Fields may already be filled when this returns false, and a repeated chunk overwrites the
// earlier one's.
bool ReadRecordingFile(const std::vector<std::uint8_t>& bytes, RecordingFile& file)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    bool format = false;
    bool data = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::size_t size = Le(chunk + 4, 4);
        const std::size_t body = at + 8;
        // A declared size may run past the end, as in streamed files, so only the bytes present
        // count.
        const std::size_t available = std::min(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16)
        {
            const std::uint8_t* f = bytes.data() + body;
            file.tag = static_cast<std::uint16_t>(Le(f, 2));
            file.channels = static_cast<std::uint16_t>(Le(f + 2, 2));
            file.rate = Le(f + 4, 4);
            file.blockAlign = static_cast<std::uint16_t>(Le(f + 12, 2));
            file.bits = static_cast<std::uint16_t>(Le(f + 14, 2));
            // The extensible tag is a marker; the real one opens the sub-format GUID at offset 24.
            if (file.tag == 0xFFFE && available >= 40)
            {
                file.extensible = true;
                file.tag = static_cast<std::uint16_t>(Le(f + 24, 2));
            }
            format = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            file.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                             bytes.begin() + static_cast<std::ptrdiff_t>(body + available));
            data = true;
        }
        // Chunks are padded to even length: a 5-byte body is followed by one extra byte.
        at = body + size + (size % 2);
    }
    return format && data;
}

std::vector<std::int64_t> StoredChannelValues(const RecordingFile& file, unsigned channel)
{
    // Rounds up to whole bytes, so 12 bits take 2.
    const unsigned bytes = (file.bits + 7u) / 8u;
    std::vector<std::int64_t> values;
    if (bytes == 0 || bytes > 4 || file.blockAlign == 0)
        return values;
    // Stops at a partial last frame: with 4-byte frames, 10 bytes of data give two values.
    for (std::size_t at = channel * bytes;
         at + bytes <= file.data.size() && at - channel * bytes + file.blockAlign <= file.data.size();
         at += file.blockAlign)
        values.push_back(Le(file.data.data() + at, bytes));
    return values;
}

} // namespace VqxMarkTest
