/*
 * Builds WAV, RIFF and RF64 files in memory, including ones whose size fields contradict their
 * content. WavBytes turns a layout into fmt and data chunks and hands them to RiffBytes, which
 * writes the container; Rf64Bytes then overwrites the container's first four bytes. Chunk and RIFF
 * sizes come from the actual content unless the caller gives a value of zero or more.
 */
#include "wavbytes.h"

#include <algorithm>
#include <cstddef>

namespace VqxMarkTest
{
namespace
{

void Put(std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    // The value's memory is copied as it lies, so the output is little-endian only on a
    // little-endian host.
    Put(out, &v, 2);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put(out, &v, 4);
}

} // namespace

std::vector<std::uint8_t> FormatChunk(const WavLayout& layout)
{
    // An explicit 0 is written as 0; only a negative value asks for the derived one, such as 2 *
    // 24 / 8 = 6.
    const std::uint16_t align = layout.blockAlign >= 0 ? static_cast<std::uint16_t>(layout.blockAlign)
                                                       : static_cast<std::uint16_t>(layout.channels * layout.bits / 8);
    std::vector<std::uint8_t> fmt;
    Put16(fmt, layout.extensible ? 0xFFFE : layout.tag);
    Put16(fmt, layout.channels);
    Put32(fmt, layout.rate);
    Put32(fmt, layout.rateBytes != 0 ? layout.rateBytes : layout.rate * align);
    Put16(fmt, align);
    Put16(fmt, layout.bits);
    if (layout.extensible)
    {
        // cbSize, valid bits, channel mask, then the sub-format {tag-0000-0010-8000-00AA00389B71}.
        Put16(fmt, 22);
        Put16(fmt, layout.validBits != 0 ? layout.validBits : layout.bits);
        Put32(fmt, layout.channels == 1 ? 0x4 : 0x3);
        Put32(fmt, layout.tag);
        Put16(fmt, 0);
        Put16(fmt, 0x0010);
        const std::uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        Put(fmt, tail, sizeof tail);
    }
    // The extensible form is 16 + 24 = 40 bytes, and the default fmtSize of 16 leaves it whole.
    // Any other size cuts the chunk or fills it up with zeros.
    fmt.resize(layout.extensible && layout.fmtSize == 16 ? fmt.size() : layout.fmtSize, 0);
    return fmt;
}

std::vector<std::uint8_t> RiffBytes(const std::vector<RiffChunk>& chunks, std::int64_t riffSize)
{
    std::vector<std::uint8_t> body;
    Put(body, "WAVE", 4);
    for (const RiffChunk& chunk : chunks)
    {
        Put(body, chunk.id, 4);
        Put32(body, static_cast<std::uint32_t>(chunk.declared >= 0 ? chunk.declared : chunk.content.size()));
        Put(body, chunk.content.data(), chunk.content.size());
        // Padding follows the real content length, so a false declared size does not move the next
        // chunk.
        if (chunk.content.size() % 2 != 0 && chunk.pad)
            body.push_back(0);
    }
    std::vector<std::uint8_t> file;
    Put(file, "RIFF", 4);
    Put32(file, static_cast<std::uint32_t>(riffSize >= 0 ? riffSize : static_cast<std::int64_t>(body.size())));
    Put(file, body.data(), body.size());
    return file;
}

std::vector<std::uint8_t> WavBytes(const WavLayout& layout, const std::vector<std::uint8_t>& data)
{
    std::vector<RiffChunk> chunks;
    if (layout.listChunk)
        chunks.push_back({"LIST", {'I', 'N', 'F', 'O', 'x'}});
    RiffChunk fmt{"fmt ", FormatChunk(layout)};
    RiffChunk dataChunk{"data", data, layout.declaredData};
    if (layout.dataBeforeFormat)
        chunks.insert(chunks.end(), {dataChunk, fmt});
    else
        chunks.insert(chunks.end(), {fmt, dataChunk});
    return RiffBytes(chunks);
}

std::vector<std::uint8_t> Ds64Content(const Ds64Fields& fields)
{
    std::vector<std::uint8_t> content;
    for (const std::uint64_t v : {fields.riffSize, fields.dataSize, fields.sampleCount})
    {
        // The low half goes first. The content comes to 28 bytes plus 12 for each table entry.
        Put32(content, static_cast<std::uint32_t>(v));
        Put32(content, static_cast<std::uint32_t>(v >> 32));
    }
    Put32(content, static_cast<std::uint32_t>(fields.table.size()));
    for (const auto& [id, size] : fields.table)
    {
        Put(content, id.data(), 4);
        Put32(content, static_cast<std::uint32_t>(size));
        Put32(content, static_cast<std::uint32_t>(size >> 32));
    }
    return content;
}

std::vector<std::uint8_t> Rf64Bytes(const std::vector<RiffChunk>& chunks, const char* form)
{
    // The argument is the positive number 4294967295, not -1, so RiffBytes writes it instead of
    // the real size.
    std::vector<std::uint8_t> file = RiffBytes(chunks, 0xFFFFFFFF);
    std::copy_n(form, 4, file.begin());
    return file;
}

std::vector<std::uint8_t> ValueBytes(const std::vector<std::int32_t>& values, unsigned bytesPerValue)
{
    std::vector<std::uint8_t> bytes;
    // For example, -2 at 3 bytes gives FE FF FF. The width must not exceed 4, as shifting a 32-bit
    // value by 32 or more is undefined.
    for (const std::int32_t v : values)
        for (unsigned b = 0; b < bytesPerValue; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    return bytes;
}

} // namespace VqxMarkTest
