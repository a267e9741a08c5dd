/*
 * Writes one part file in three steps: the constructor puts the header down, range writers
 * elsewhere fill in the marks from MarksOffset on, and Finish adds the trailer and commits.
 * IdentifyInput supplies the size, time and hash by which a later reader can tell that the input
 * is still the same.
 */
#include "ranges/partfile.h"

#include "input/inputfile.h"
#include "ranges/rangewriter.h"
#include "console/usertext.h"

#include "diagnostics/veloraise.h"

#include <cstring>
#include <vector>

namespace Velotra::Mark
{
namespace
{

constexpr char kPartMagic[8] = {'V', 'Q', 'X', 'P', 'A', 'R', 'T', 0};
constexpr char kTrailerMagic[8] = {'V', 'Q', 'X', 'P', 'E', 'N', 'D', 0};
constexpr std::uint32_t kLayoutVersion = 1;
constexpr DWORD kHashedBytes = 64 * 1024;

// Shifting out bytes, lowest first, gives the same layout whatever the host's byte order.
void Put32(BYTE* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(v >> (8 * i));
}

void Put64(BYTE* at, std::uint64_t v)
{
    Put32(at, static_cast<std::uint32_t>(v));
    Put32(at + 4, static_cast<std::uint32_t>(v >> 32));
}

} // namespace

std::uint64_t LastWriteTime(const CVqxInputFile& file)
{
    FILETIME written{};
    if (!GetFileTime(file.Handle(), nullptr, nullptr, &written))
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot read its time stamp: %1", Win32ErrorText(error));
    }
    return static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
}

InputIdentity IdentifyInput(const std::wstring& path)
{
    CVqxInputFile file(path);
    InputIdentity id;
    id.size = file.Size();
    id.writeTime = LastWriteTime(file);
    std::vector<BYTE> head(kHashedBytes);
    const DWORD got = file.Read(head.data(), kHashedBytes);
    std::uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a, 64 bits
    // Only the bytes read are hashed, so an input shorter than 64 KiB works too, and an empty one
    // yields the starting value.
    for (DWORD i = 0; i < got; ++i)
        hash = (hash ^ head[i]) * 0x100000001B3ull;
    id.headerHash = hash;
    return id;
}

std::wstring PartPath(const std::wstring& marks, std::uint32_t part, std::uint32_t parts)
{
    return marks + L".part" + std::to_wstring(part) + L"of" + std::to_wstring(parts);
}

CVqxPartFile::CVqxPartFile(const std::wstring& marks, const PartHeader& header)
    : m_header(header)
    , m_file(std::make_unique<CVqxOutputFile>(PartPath(marks, header.part, header.parts), L"marks", true))
{
    // Zeroing the whole buffer also supplies the 16 reserved bytes from 80 on, which no Put call
    // sets.
    BYTE bytes[kPartHeaderBytes] = {};
    std::memcpy(bytes, kPartMagic, sizeof kPartMagic);
    Put32(bytes + 8, kLayoutVersion);
    Put32(bytes + 12, kPartHeaderBytes);
    Put32(bytes + 16, header.part);
    Put32(bytes + 20, header.parts);
    Put32(bytes + 24, header.channel);
    Put32(bytes + 28, header.channels);
    Put64(bytes + 32, header.input.size);
    Put64(bytes + 40, header.input.writeTime);
    Put64(bytes + 48, header.input.headerHash);
    Put64(bytes + 56, header.values);
    Put64(bytes + 64, header.first);
    Put64(bytes + 72, header.count);
    if (!m_file->Append(bytes))
        m_file->Close(); // raises with the write's error, and removes the file
}

void CVqxPartFile::Finish(std::uint64_t samples)
{
    BYTE bytes[kPartTrailerBytes] = {};
    std::memcpy(bytes, kTrailerMagic, sizeof kTrailerMagic);
    Put64(bytes + 8, m_header.count);
    Put64(bytes + 16, samples);
    {
        // The trailer belongs right behind the marks, at 96 + count, but m_file itself was
        // appended to only for the header, so a range writer places it. The inner scope ends that
        // writer before the commit.
        CVqxMarksRangeWriter trailer(*m_file, MarksOffset() + m_header.count);
        trailer.Append(bytes);
        trailer.Finish({});
    }
    m_file->Commit();
}

} // namespace Velotra::Mark
