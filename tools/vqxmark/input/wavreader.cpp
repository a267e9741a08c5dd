#include "input/wavreader.h"

#include "diagnostics/veloraise.h"
#include "signaladaptation.h"
#include "text/velotext.h"

#include <algorithm>
#include <cstring>

namespace Velotra::Mark
{
namespace
{

using WavChunks::Problem;

std::wstring Number(std::uint64_t value)
{
    return std::to_wstring(value);
}

std::wstring ChunkText(std::uint64_t id)
{
    char name[5];
    WavChunks::ChunkName(static_cast<std::uint32_t>(id), name);
    return std::wstring(name, name + 4);
}

std::wstring FieldText(const WavChunks::Failure& f, const WavChunks::WavFormat& format)
{
    const std::string field = f.field != nullptr ? f.field : "";
    if (field == "channels")
        return Text::FormatString(L"its fmt chunk gives %s channels; a file has 1 to %s", Number(f.value),
                                  Number(f.limit));
    if (field == "bits per sample")
        return Text::FormatString(L"its fmt chunk gives %s bits per sample; a file has 1 to %s", Number(f.value),
                                  Number(f.limit));
    if (field == "valid bits per sample")
        return Text::FormatString(L"its fmt chunk gives %s valid bits per sample in values of %s bits", Number(f.value),
                                  Number(f.limit));
    if (field == "block alignment")
        return Text::FormatString(L"its fmt chunk gives a block alignment of %s, but %s channel(s) of %s bits "
                                  L"take %s bytes",
                                  Number(f.value), Number(format.channels), Number(format.bitsPerSample),
                                  Number(f.limit));
    if (field == "sample rate")
    {
        if (f.value == 0)
            return L"its fmt chunk gives a sample rate of 0";
        return Text::FormatString(L"its fmt chunk gives a sample rate of %s Hz; with frames of %s bytes at most "
                                  L"%s Hz fit",
                                  Number(f.value), Number(format.blockAlign), Number(f.limit));
    }
    if (field == "extensible format size")
        return Text::FormatString(L"its fmt chunk is WAVE_FORMAT_EXTENSIBLE with %s bytes; that format has %s",
                                  Number(f.value), Number(f.limit));
    if (field == "extensible cbSize")
        return Text::FormatString(L"its fmt chunk is WAVE_FORMAT_EXTENSIBLE with a cbSize of %s; that format "
                                  L"needs %s",
                                  Number(f.value), Number(f.limit));
    if (field == "sub-format")
        return L"its fmt chunk is WAVE_FORMAT_EXTENSIBLE with a sub-format that is no wave format tag";
    return Text::FormatString(L"its fmt chunk has a wrong %s", std::wstring(field.begin(), field.end()));
}

} // namespace

std::wstring WavFailureText(const WavChunks::ParseResult& result)
{
    const WavChunks::Failure& f = result.failure;
    switch (f.problem)
    {
    case Problem::None:
        return L"";
    case Problem::TooShort:
        return L"not a WAV file: too short for a RIFF/WAVE header";
    case Problem::NotRiffWave:
        return L"not a WAV file: no RIFF/WAVE header";
    case Problem::NoFormatChunk:
        if (f.value != 0)
            return L"not a usable WAV file: it has no fmt chunk before its '" + ChunkText(f.value) +
                   L"' chunk runs past the end of the file";
        return L"not a usable WAV file: it has no fmt chunk (or ends before it)";
    case Problem::FormatChunkTooShort:
        return L"not a usable WAV file: its fmt chunk has " + Number(f.value) + L" bytes, a format needs 16";
    case Problem::FormatChunkTooLarge:
        return L"not a usable WAV file: its fmt chunk has " + Number(f.value) + L" bytes, a format has at most " +
               Number(f.limit);
    case Problem::FormatTruncated:
        return L"truncated: the file ends inside its fmt chunk";
    case Problem::BadField:
        return L"not a usable WAV file: " + FieldText(f, result.layout.format);
    case Problem::NoDataChunk:
        if (f.value != 0)
            return L"truncated or incomplete: the WAV file has no data chunk before its '" + ChunkText(f.value) +
                   L"' chunk runs past the end of the file";
        return L"truncated or incomplete: the WAV file has no data chunk";
    case Problem::DataTruncated:
        return L"truncated: its data chunk declares " + Number(f.value) + L" bytes, but the file holds only " +
               Number(f.limit) + L" of them";
    case Problem::NoDs64:
        return L"not a usable RF64 file: its first chunk is no ds64 chunk";
    case Problem::Ds64TooShort:
        return L"not a usable RF64 file: its ds64 chunk has " + Number(f.value) +
               L" bytes or runs past the end of "
               L"the file; it needs " +
               Number(f.limit);
    case Problem::Ds64Contradicts:
    {
        const std::string field = f.field != nullptr ? f.field : "size";
        return L"not a usable RF64 file: its ds64 chunk gives a " + std::wstring(field.begin(), field.end()) + L" of " +
               Number(f.value) + L" bytes, but the file holds only " + Number(f.limit);
    }
    }
    return L"not a usable WAV file";
}

std::wstring WavLayoutWarning(const WavChunks::WavLayout& layout)
{
    if (!layout.toEnd)
        return layout.tailBytes == 0
                   ? L""
                   : L"its data chunk does not end on a whole frame: " + PartialEndText(layout.tailBytes, L"frame");
    const std::wstring frames = Number(layout.dataBytes / layout.format.blockAlign) + L" whole frames";
    std::wstring text =
        layout.missingBytes != 0
            ? L"the file ends " + Number(layout.missingBytes) + (layout.missingBytes == 1 ? L" byte" : L" bytes") +
                  L" before the data its header gives: " + frames + L" read"
            : L"its header gives no sizes (a recording streamed past 4 GiB or not finalised): its data is taken to run "
              L"to the end of the file, " +
                  frames;
    if (layout.tailBytes != 0)
        text += L" (" + PartialEndText(layout.tailBytes, L"frame") + L")";
    return text;
}

CVqxWavReader::CVqxWavReader(const std::wstring& path, unsigned channel)
    : m_file(path)
{
    const WavChunks::ParseResult parsed =
        WavChunks::ParseWav(m_file.Size(), [this](std::uint64_t offset, void* buffer, std::size_t size) {
            m_file.Seek(offset);
            return static_cast<std::size_t>(m_file.Read(buffer, static_cast<DWORD>(size)));
        });
    if (!parsed.Ok())
    {
        // A compressed format's frames are no values: named, not a misleading field.
        const WavChunks::WavFormat& read = parsed.layout.format;
        const std::string field = parsed.failure.field != nullptr ? parsed.failure.field : "";
        if (parsed.failure.problem == Problem::BadField && (field == "block alignment" || field == "bits per sample"))
        {
            const std::wstring named =
                SignalAdaptation::RefusalOfTag(read.formatTag, read.bitsPerSample, read.extensible);
            if (!named.empty())
                VELO_THROW(named);
        }
        VELO_THROW(WavFailureText(parsed));
    }

    const WavChunks::WavFormat& wave = parsed.layout.format;
    RaiseUnlessChannel(channel, wave.channels);
    m_format.family = SignalFamily::Audio;
    m_format.formatTag = wave.formatTag;
    m_format.extensible = wave.extensible;
    m_format.channels = wave.channels;
    m_format.samplesPerSecond = wave.samplesPerSecond;
    m_format.avgBytesPerSecond = wave.avgBytesPerSecond;
    m_format.blockAlign = wave.blockAlign;
    m_format.bitsPerSample = wave.bitsPerSample;
    // The parser checked blockAlign = channels x ValueBytes and whole frames.
    m_dataBytes = parsed.layout.dataBytes;
    m_remaining = m_dataBytes;
    m_dataOffset = parsed.layout.dataOffset;
    m_warning = WavLayoutWarning(parsed.layout);
    if (!m_file.Seekable())
        TakeStreamSizes(parsed.layout);
    m_file.Seek(m_dataOffset);
    m_file.BeginData();
}

void CVqxWavReader::TakeStreamSizes(const WavChunks::WavLayout& layout)
{
    // A writer that streams cannot know the sizes: it writes 0, all ones,
    // or (sox) a RIFF size just under 2 GiB. Then the data runs to the
    // stream's end, and no further than the data size when one is given.
    std::uint32_t riffSize = 0;
    m_file.Seek(4);
    const bool placeholder =
        layout.toEnd || (m_file.Read(&riffSize, sizeof riffSize) == sizeof riffSize && riffSize >= kStreamedRiffSize);
    // Sizes taken from a stream's end are what a pipe gives; nothing to warn about.
    m_warning.clear();
    if (!placeholder)
        return;
    m_toEnd = true;
    m_remaining = layout.toEnd ? ~std::uint64_t{0} : m_dataBytes;
    m_dataBytes = 0;
}

unsigned CVqxWavReader::UnitBytes() const
{
    return m_format.blockAlign;
}

void CVqxWavReader::SelectValues(std::uint64_t first, std::uint64_t count)
{
    if (!m_file.Seekable())
        VELO_THROW(L"standard input streams by once: it cannot be read in ranges");
    m_file.Seek(m_dataOffset + first * m_format.blockAlign);
    m_remaining = count * UnitBytes();
}

std::size_t CVqxWavReader::Read(std::span<BYTE> buffer)
{
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_remaining));
    if (wanted == 0)
        return 0;
    const std::size_t piece = std::min<std::size_t>(wanted, MAXDWORD);
    std::size_t got = m_file.Read(buffer.data(), static_cast<DWORD>(piece));
    if (m_toEnd)
    {
        got -= got % m_format.blockAlign; // a partial frame at the stream's end is left out
        if (got == 0)
        {
            m_remaining = 0;
            return 0;
        }
    }
    else
        got = got == piece ? got : 0;
    if (got == 0)
        VELO_THROW(L"truncated: the file ended inside its data chunk while it was read");
    m_remaining -= got;
    if (m_toEnd)
        m_dataBytes += got;
    return got;
}

} // namespace Velotra::Mark
