/*
 * Streams the whole frames of a WAV file's data chunk through mmio, which works on the file handle
 * of m_file. The constructor does all the parsing: it enters the RIFF chunk, keeps the fmt chunk
 * as the format, then finds the data chunk and leaves the file position at its first byte. The
 * format has to come first, because the data size is rounded down by its block alignment. Read
 * only moves forward from there, with m_remaining counting down to 0.
 */
#include "wavreader.h"

#include "diagnostics/veloraise.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Velotra::Mark
{
namespace
{

// The largest fmt chunk taken: a WAVEFORMATEX with generous extra bytes.
constexpr DWORD kMaxFormatChunk = 4096;

// mmio reads through this procedure over the file handle the reader opened
// itself: the platform's own file procedure opens by narrow name, short
// paths only. Kernel handles fit in 32 bits, so the handle travels in
// adwInfo[0] and is sign-extended back.
HANDLE HandleOf(const MMIOINFO* info)
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(info->adwInfo[0])));
}

// Messages without a case, writing among them, fail with -1. lDiskOffset has to follow the real
// file position after each read and seek, since mmio takes its own position from it.
LRESULT CALLBACK FileIoProc(LPSTR mmioInfo, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    auto* info = reinterpret_cast<MMIOINFO*>(mmioInfo);
    switch (message)
    {
    case MMIOM_OPEN:
        info->lDiskOffset = 0;
        return MMSYSERR_NOERROR;
    case MMIOM_CLOSE:
        return 0; // the reader closes the handle it owns
    case MMIOM_READ:
    {
        DWORD got = 0;
        if (!ReadFile(HandleOf(info), reinterpret_cast<void*>(lParam1), static_cast<DWORD>(lParam2), &got, nullptr))
            return -1;
        // The cast fits, as the constructor refuses files larger than LONG_MAX.
        info->lDiskOffset += static_cast<LONG>(got);
        return static_cast<LRESULT>(got);
    }
    case MMIOM_SEEK:
    {
        LARGE_INTEGER distance{};
        // Going through LONG keeps a backward distance negative, whatever the upper half of
        // lParam1 holds.
        distance.QuadPart = static_cast<LONG>(lParam1);
        DWORD method = FILE_BEGIN;
        if (lParam2 == SEEK_CUR)
            method = FILE_CURRENT;
        else if (lParam2 == SEEK_END)
            method = FILE_END;
        LARGE_INTEGER position{};
        if (!SetFilePointerEx(HandleOf(info), distance, &position, method) || position.QuadPart > LONG_MAX)
            return -1;
        info->lDiskOffset = static_cast<LONG>(position.QuadPart);
        return info->lDiskOffset;
    }
    default:
        return -1;
    }
}

} // namespace

CVqxWavReader::CVqxWavReader(const std::wstring& path) : m_file(path)
{
    // RIFF sizes are 32-bit; offsets in mmio are signed 32-bit.
    if (m_file.Size() > static_cast<std::uint64_t>(LONG_MAX))
        VELO_THROW(L"not a WAV file: larger than a RIFF file can be (2 GiB)");

    MMIOINFO info{};
    info.pIOProc = FileIoProc;
    info.adwInfo[0] = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(m_file.Handle()));
    m_mmio = mmioOpenW(nullptr, &info, MMIO_READ);
    if (m_mmio == nullptr)
        VELO_THROW_ARGS(L"cannot open it as a multimedia file (error %1)", static_cast<unsigned>(info.wErrorRet));

    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(m_mmio, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
    {
        // The destructor does not run when the constructor throws, so each failure after the open
        // closes m_mmio by hand.
        mmioClose(m_mmio, 0);
        // 12 bytes are the RIFF id, the size and the WAVE form type, 4 each.
        if (m_file.Size() < 12)
            VELO_THROW(L"not a WAV file: too short for a RIFF/WAVE header");
        VELO_THROW(L"not a WAV file: no RIFF/WAVE header");
    }
    try
    {
        ReadFormatChunk(riff);
        FindDataChunk(riff);
    }
    catch (...)
    {
        mmioClose(m_mmio, 0);
        throw;
    }
}

CVqxWavReader::~CVqxWavReader()
{
    // Runs before the members are destroyed, so the handle in m_file is still there while mmio
    // closes.
    mmioClose(m_mmio, 0);
}

void CVqxWavReader::ReadFormatChunk(MMCKINFO& riff)
{
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(m_mmio, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        VELO_THROW(L"not a usable WAV file: it has no fmt chunk (or ends before it)");
    // 16 bytes are a WAVEFORMATEX without its cbSize field, the form plain PCM files use.
    if (chunk.cksize < 16)
        VELO_THROW_ARGS(L"not a usable WAV file: its fmt chunk has %1 bytes, a format needs 16",
                        static_cast<unsigned>(chunk.cksize));
    const DWORD taken = std::min(chunk.cksize, kMaxFormatChunk);
    // Zero-filled to at least 18 bytes, so the cast below stays inside the block: a 16-byte chunk
    // becomes 18 bytes with cbSize 0. A 40-byte chunk that claims 100 extra bytes keeps the 22 it
    // has.
    std::vector<BYTE> bytes(std::max<DWORD>(taken, sizeof(WAVEFORMATEX)), 0);
    const LONG got = mmioRead(m_mmio, reinterpret_cast<HPSTR>(bytes.data()), static_cast<LONG>(taken));
    if (got != static_cast<LONG>(taken))
        VELO_THROW(L"truncated: the file ends inside its fmt chunk");

    auto* wave = reinterpret_cast<WAVEFORMATEX*>(bytes.data());
    // The block carries exactly the extra bytes the chunk holds.
    const WORD extra = taken > sizeof(WAVEFORMATEX)
                           ? static_cast<WORD>(std::min<DWORD>(wave->cbSize, taken - sizeof(WAVEFORMATEX)))
                           : 0;
    wave->cbSize = extra;
    bytes.resize(sizeof(WAVEFORMATEX) + extra);
    wave = reinterpret_cast<WAVEFORMATEX*>(bytes.data());

    m_format.family = SignalFamily::Audio;
    m_format.formatTag = wave->wFormatTag;
    m_format.channels = wave->nChannels;
    m_format.samplesPerSecond = wave->nSamplesPerSec;
    m_format.avgBytesPerSecond = wave->nAvgBytesPerSec;
    m_format.blockAlign = wave->nBlockAlign;
    m_format.bitsPerSample = wave->wBitsPerSample;
    m_format.waveFormat = std::move(bytes);
    // FindDataChunk divides by the block alignment, so 0 has to be refused here.
    if (m_format.blockAlign == 0)
        VELO_THROW(L"not a usable WAV file: its fmt chunk gives a block alignment of 0");
    if (m_format.samplesPerSecond == 0)
        VELO_THROW(L"not a usable WAV file: its fmt chunk gives a sample rate of 0");
}

void CVqxWavReader::FindDataChunk(MMCKINFO& riff)
{
    // The data chunk may stand before or after the fmt chunk: search the
    // whole RIFF list again.
    if (mmioSeek(m_mmio, static_cast<LONG>(riff.dwDataOffset + 4), SEEK_SET) == -1)
        VELO_THROW(L"cannot read it: seeking in the file failed");
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(m_mmio, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        VELO_THROW(L"truncated or incomplete: the WAV file has no data chunk");
    // The min keeps the subtraction from wrapping when the chunk would start past the end of the
    // file.
    const std::uint64_t available = m_file.Size() - std::min<std::uint64_t>(m_file.Size(), chunk.dwDataOffset);
    if (chunk.cksize > available)
        VELO_THROW_ARGS(L"truncated: its data chunk declares %1 bytes, but the file holds only %2 of them",
                        std::to_wstring(chunk.cksize), std::to_wstring(available));
    // With a block alignment of 4, 1003 declared bytes give 1000.
    m_dataBytes = chunk.cksize - chunk.cksize % m_format.blockAlign;
    m_remaining = m_dataBytes;
}

std::size_t CVqxWavReader::Read(std::span<BYTE> buffer)
{
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_remaining));
    if (wanted == 0)
        return 0;
    const LONG got = mmioRead(m_mmio, reinterpret_cast<HPSTR>(buffer.data()), static_cast<LONG>(wanted));
    if (got < 0)
        VELO_THROW(L"cannot read it: reading the data chunk failed");
    // The constructor checked the declared size against the file, so a short read is an error
    // here, not the normal end.
    if (static_cast<std::size_t>(got) != wanted)
        VELO_THROW(L"truncated: the file ended inside its data chunk while it was read");
    m_remaining -= wanted;
    return wanted;
}

} // namespace Velotra::Mark
