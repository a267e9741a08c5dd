/*
 * Streams the whole values of a headerless file, with m_remaining as the budget that Read draws
 * down. A disk file's sizes are settled on opening; a stream's data and tail bytes are counted as
 * they arrive.
 */
#include "input/rawreader.h"

#include "diagnostics/veloraise.h"

#include <algorithm>

namespace Velotra::Mark
{

CVqxRawReader::CVqxRawReader(const std::wstring& path, const RawInput& raw)
    : m_file(path)
    , m_format(MakeRawFormat(raw.bitsPerSample, raw.samplesPerSecond))
{
    // Seven bytes of 16-bit values give a tail of 1 and 6 data bytes.
    m_tailBytes = m_file.Size() % m_format.blockAlign;
    m_dataBytes = m_file.Size() - m_tailBytes;
    m_remaining = m_dataBytes;
    if (!m_file.Seekable())
    {
        // Standard input: read to its end, counted as it comes.
        m_file.BeginData();
        m_dataBytes = 0;
        m_tailBytes = 0;
        // All ones stands for no limit until a short read shows the end.
        m_remaining = ~std::uint64_t{0};
    }
}

std::size_t CVqxRawReader::Read(std::span<BYTE> buffer)
{
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), m_remaining, MAXDWORD}));
    if (wanted == 0)
        return 0;
    DWORD got = m_file.Read(buffer.data(), static_cast<DWORD>(wanted));
    if (!m_file.Seekable())
    {
        m_tailBytes = got % m_format.blockAlign; // a partial value at the stream's end is left out
        got -= static_cast<DWORD>(m_tailBytes);
        // A short read means the stream has ended, so the next Read returns 0 without touching the
        // input.
        m_remaining = got == wanted ? m_remaining : 0;
        m_dataBytes += got;
        return got;
    }
    if (got != wanted)
        VELO_THROW(L"cannot read it: the file became shorter while it was read");
    m_remaining -= wanted;
    return wanted;
}

std::wstring CVqxRawReader::Warning() const
{
    return m_tailBytes == 0 ? L"" : L"its size is not whole values: " + PartialEndText(m_tailBytes, L"value");
}

void CVqxRawReader::SelectValues(std::uint64_t first, std::uint64_t count)
{
    if (!m_file.Seekable())
        VELO_THROW(L"standard input streams by once: it cannot be read in ranges");
    // For 16-bit values, first 100 and count 50 seek to byte 200 and allow 100 bytes. m_dataBytes
    // still describes the whole file.
    m_file.Seek(first * m_format.blockAlign);
    m_remaining = count * m_format.blockAlign;
}

} // namespace Velotra::Mark
