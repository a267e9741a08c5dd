#include "input/wavchunks.h"

#include <algorithm>
#include <cstring>

namespace Velotra::Mark::WavChunks
{
namespace
{

// Bytes of the fmt chunk read: a WAVEFORMATEXTENSIBLE; the rest is not used.
constexpr std::size_t kFormatBytesRead = 40;
constexpr std::uint32_t kExtensibleFormatBytes = 40;
constexpr std::uint16_t kExtensibleExtraBytes = 22;
// The tail of every wave-format-tag GUID {0000XXXX-0000-0010-8000-00AA00389B71}.
constexpr std::uint8_t kTagGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::uint32_t Id(const char (&text)[5])
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24;
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Failure Fail(Problem problem, std::uint64_t value = 0, std::uint64_t limit = 0)
{
    return Failure{problem, nullptr, value, limit};
}

Failure BadField(const char* field, std::uint64_t value, std::uint64_t limit)
{
    return Failure{Problem::BadField, field, value, limit};
}

struct Chunk
{
    bool found = false;
    std::uint64_t offset = 0; // of the content
    std::uint64_t size = 0;   // as declared (an RF64 file's from its ds64 chunk)
};

constexpr std::uint64_t kAllOnes32 = 0xFFFFFFFFu;

// A size a recorder writes before it knows the real one: 0 or all ones (of
// the 32-bit field, or of the 64-bit one of a ds64 chunk).
bool IsPlaceholder(std::uint64_t size, bool rf64)
{
    return size == 0 || size == kAllOnes32 || (rf64 && size == ~0ull);
}

Failure Ds64Contradiction(const char* field, std::uint64_t value, std::uint64_t limit)
{
    return Failure{Problem::Ds64Contradicts, field, value, limit};
}

// The fields of the fmt chunk's first bytes (size of them: at least 16).
Failure ReadFormat(const std::uint8_t* bytes, std::uint32_t chunkSize, WavFormat& format)
{
    format.formatTag = Le16(bytes);
    format.channels = Le16(bytes + 2);
    format.samplesPerSecond = Le32(bytes + 4);
    format.avgBytesPerSecond = Le32(bytes + 8);
    format.blockAlign = Le16(bytes + 12);
    format.bitsPerSample = Le16(bytes + 14);

    if (format.formatTag == kTagExtensible)
    {
        format.extensible = true;
        const std::uint16_t extra = chunkSize >= 18 ? Le16(bytes + 16) : 0;
        if (chunkSize < kExtensibleFormatBytes)
            return BadField("extensible format size", chunkSize, kExtensibleFormatBytes);
        if (extra < kExtensibleExtraBytes)
            return BadField("extensible cbSize", extra, kExtensibleExtraBytes);
        format.validBits = Le16(bytes + 18);
        const std::uint8_t* guid = bytes + 24;
        const std::uint32_t tag = Le32(guid);
        if (tag > 0xFFFF || tag == kTagExtensible || Le16(guid + 4) != 0 || Le16(guid + 6) != 0x0010 ||
            std::memcmp(guid + 8, kTagGuidTail, sizeof kTagGuidTail) != 0)
            return BadField("sub-format", tag, 0);
        format.formatTag = static_cast<std::uint16_t>(tag);
    }

    if (format.channels == 0 || format.channels > kMaxChannels)
        return BadField("channels", format.channels, kMaxChannels);
    if (format.bitsPerSample == 0 || format.bitsPerSample > kMaxBitsPerSample)
        return BadField("bits per sample", format.bitsPerSample, kMaxBitsPerSample);
    if (format.validBits > format.bitsPerSample)
        return BadField("valid bits per sample", format.validBits, format.bitsPerSample);
    const std::uint32_t frame = static_cast<std::uint32_t>(format.channels) * ((format.bitsPerSample + 7u) / 8u);
    if (format.blockAlign != frame)
        return BadField("block alignment", format.blockAlign, frame);
    const std::uint64_t fastest = 0xFFFFFFFFull / frame;
    if (format.samplesPerSecond == 0 || format.samplesPerSecond > fastest)
        return BadField("sample rate", format.samplesPerSecond, fastest);
    return Failure{};
}

} // namespace

void ChunkName(std::uint32_t id, char (&name)[5])
{
    for (int i = 0; i < 4; ++i)
    {
        const char c = static_cast<char>((id >> (8 * i)) & 0xFF);
        name[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    name[4] = '\0';
}

// NOLINTNEXTLINE(readability-function-size): the chunk walk in the file's order, each chunk's checks beside it
ParseResult ParseWav(std::uint64_t fileSize, const ReadAt& read)
{
    ParseResult result;
    std::uint8_t header[12];
    if (fileSize < sizeof header || read(0, header, sizeof header) != sizeof header)
    {
        result.failure = Fail(Problem::TooShort);
        return result;
    }
    const std::uint32_t form = Le32(header);
    const bool rf64 = form == Id("RF64") || form == Id("BW64");
    if ((form != Id("RIFF") && !rf64) || Le32(header + 8) != Id("WAVE"))
    {
        result.failure = Fail(Problem::NotRiffWave);
        return result;
    }
    result.layout.rf64 = rf64;

    Ds64 ds;
    std::uint64_t at = sizeof header;
    std::uint64_t riffSize = Le32(header + 4);
    if (rf64)
    {
        std::uint8_t bytes[kDs64FixedBytes + 12 * kDs64TableEntries] = {};
        if (read(at, bytes, 8) != 8 || Le32(bytes) != Id("ds64"))
        {
            result.failure = Fail(Problem::NoDs64);
            return result;
        }
        const std::uint32_t size = Le32(bytes + 4);
        const std::size_t wanted = std::min<std::size_t>(size, sizeof bytes);
        if (size < kDs64FixedBytes || at + 8 + size > fileSize || read(at + 8, bytes, wanted) != wanted)
        {
            result.failure = Fail(Problem::Ds64TooShort, size, kDs64FixedBytes);
            return result;
        }
        ds = ReadDs64(bytes, wanted);
        if (riffSize == kAllOnes32)
            riffSize = ds.riffSize;
        if (!IsPlaceholder(riffSize, rf64) && riffSize > fileSize - 8)
        {
            result.failure = Ds64Contradiction("RIFF size", riffSize, fileSize - 8);
            return result;
        }
        at += 8 + size + (size & 1u);
    }
    // A recorder that streams (or is cut off) leaves a size that says nothing.
    const bool riffPlaceholder = IsPlaceholder(riffSize, rf64) || riffSize > fileSize - 8;
    // Chunks lie inside the RIFF form, and inside the file when it is cut short.
    const std::uint64_t end = riffPlaceholder ? fileSize : 8ull + riffSize;

    Chunk fmt, data;
    std::uint32_t pastEnd = 0; // a chunk that runs past the end stops the walk
    while (at + 8 <= end && !(fmt.found && data.found))
    {
        std::uint8_t chunkHeader[8];
        if (read(at, chunkHeader, sizeof chunkHeader) != sizeof chunkHeader)
            break;
        const std::uint32_t id = Le32(chunkHeader);
        std::uint64_t size = Le32(chunkHeader + 4);
        const bool fromDs64 = rf64 && size == kAllOnes32;
        if (fromDs64)
            size = ds.SizeOf(id, Id("data"));
        const std::uint64_t content = at + 8;
        if (fromDs64 && id == Id("data") && !data.found && !IsPlaceholder(size, true) && size > fileSize - content)
        {
            result.failure = Ds64Contradiction("data size", size, fileSize - content);
            return result;
        }
        Chunk* wanted = id == Id("fmt ") ? &fmt : id == Id("data") ? &data : nullptr;
        if (wanted != nullptr && !wanted->found)
            *wanted = Chunk{true, content, size};
        if (size > end - content)
        {
            pastEnd = id;
            break;
        }
        at = content + size + (size & 1u); // chunks start on even offsets
    }

    if (!fmt.found)
    {
        result.failure = Fail(Problem::NoFormatChunk, pastEnd);
        return result;
    }
    if (fmt.size < 16)
    {
        result.failure = Fail(Problem::FormatChunkTooShort, fmt.size);
        return result;
    }
    if (fmt.size > kMaxFormatChunk)
    {
        result.failure = Fail(Problem::FormatChunkTooLarge, fmt.size, kMaxFormatChunk);
        return result;
    }
    std::uint8_t bytes[kFormatBytesRead] = {};
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(fmt.size), sizeof bytes);
    if (fmt.offset + fmt.size > end || read(fmt.offset, bytes, wanted) != wanted)
    {
        result.failure = Fail(Problem::FormatTruncated);
        return result;
    }
    result.failure = ReadFormat(bytes, static_cast<std::uint32_t>(fmt.size), result.layout.format);
    if (!result.Ok())
        return result;

    if (!data.found)
    {
        result.failure = Fail(Problem::NoDataChunk, pastEnd);
        return result;
    }
    const std::uint16_t frame = result.layout.format.blockAlign;
    const std::uint64_t available = fileSize - std::min(fileSize, data.offset);
    result.layout.dataOffset = data.offset;
    if (riffPlaceholder && (IsPlaceholder(data.size, rf64) || data.size > available))
    {
        result.layout.toEnd = true;
        result.layout.tailBytes = available % frame;
        result.layout.dataBytes = available - result.layout.tailBytes;
        // Sizes that are no placeholders and agree were written by a finished recording.
        const bool finalised = !IsPlaceholder(riffSize, rf64) && riffSize < kStreamedRiffSize &&
                               !IsPlaceholder(data.size, rf64) && data.offset + data.size <= 8 + riffSize;
        if (finalised)
            result.layout.missingBytes = data.size - available;
        return result;
    }
    if (data.size > available)
    {
        result.failure = Fail(Problem::DataTruncated, data.size, available);
        return result;
    }
    result.layout.tailBytes = data.size % frame;
    result.layout.dataBytes = data.size - result.layout.tailBytes;
    return result;
}

} // namespace Velotra::Mark::WavChunks
