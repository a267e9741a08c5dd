/*
 * Joins the part files of one channel into its marks file, or accepts a marks file that an earlier
 * join left. JoinParts lists the parts by name and then takes one of three ways: with none left it
 * checks the marks file in place, with some missing it also compares those left against it, and
 * with a full set it copies them in order. CheckPart validates each part before its marks are
 * used, and ReadMarks carries data, summary and progress for both the copy and the check. Parts
 * are deleted only after the marks file is committed or proven to hold them.
 */
#include "ranges/partjoin.h"

#include "console/runinterrupt.h"
#include "input/inputfile.h"
#include "output/outputfile.h"

#include "diagnostics/veloraise.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <optional>
#include <vector>

namespace Velotra::Mark
{
namespace
{

// Both magics and the version tested in CheckPart must match what partfile.cpp writes, or no part
// is accepted. The closing 0 is part of the eight bytes compared.
constexpr char kPartMagic[8] = {'V', 'Q', 'X', 'P', 'A', 'R', 'T', 0};
constexpr char kTrailerMagic[8] = {'V', 'Q', 'X', 'P', 'E', 'N', 'D', 0};
constexpr DWORD kCopyBytes = 4u << 20;
constexpr wchar_t kInterruptedCheck[] = L"interrupted while its marks file, joined before, was checked: it is kept";

std::uint32_t Get32(const BYTE* at)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint64_t Get64(const BYTE* at)
{
    return static_cast<std::uint64_t>(Get32(at)) | static_cast<std::uint64_t>(Get32(at + 4)) << 32;
}

std::wstring FolderPrefix(const std::wstring& path)
{
    // The slash stays in the prefix, and a bare file name gives an empty one, so the prefix length
    // is also where the name starts.
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// "7of12" -> 7, 12; false for anything else.
bool ParsePartSuffix(const std::wstring& suffix, std::uint32_t& part, std::uint32_t& parts)
{
    // For 7of12, of is 1 and two characters follow it. Allowing at most nine digits on each side
    // keeps both numbers below 2^32, so the casts below lose nothing.
    const std::size_t of = suffix.find(L"of");
    if (of == std::wstring::npos || of == 0 || of + 2 >= suffix.size() || of > 9 || suffix.size() - of - 2 > 9)
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if ((i < of || i >= of + 2) && !std::iswdigit(suffix[i]))
            return false;
    part = static_cast<std::uint32_t>(std::wcstoul(suffix.substr(0, of).c_str(), nullptr, 10));
    parts = static_cast<std::uint32_t>(std::wcstoul(suffix.substr(of + 2).c_str(), nullptr, 10));
    return part >= 1 && part <= parts;
}

// The part files beside marks: part number -> parts of its plan.
std::map<std::uint32_t, std::uint32_t> FindParts(const std::wstring& marks)
{
    std::map<std::uint32_t, std::uint32_t> found;
    const std::wstring pattern = marks + L".part*";
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return found;
    // For C:\out\a.marks this is 14 - 7 + 5 = 12, and a.marks.part7of12 from position 12 on is
    // 7of12. The search returns names without their folder, hence the subtraction.
    const std::size_t stem = marks.size() - FolderPrefix(marks).size() + 5; // the name up to "part"
    do
    {
        const std::wstring name = data.cFileName;
        std::uint32_t part = 0, parts = 0;
        // The wildcard also matches names such as a.marks.partial, so only those whose rest parses
        // as a part number and plan are kept.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.size() > stem &&
            ParsePartSuffix(name.substr(stem), part, parts))
            found.emplace(part, parts);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

struct PartRead
{
    std::wstring path;
    PartHeader header;
    std::uint64_t samples = 0;
};

// Reads and checks the header and trailer of one part; its range starts at
// expectedFirst, or anywhere within the channel without one.
PartRead CheckPart(const std::wstring& path, std::uint32_t part, std::uint32_t parts, const PartHeader& expected,
                   std::optional<std::uint64_t> expectedFirst, CVqxInputFile& file)
{
    PartRead read{path, {}, 0};
    BYTE head[kPartHeaderBytes] = {};
    // The size is tested first, so a file too short for header and trailer is refused before
    // anything in it is interpreted.
    if (file.Size() < kPartHeaderBytes + kPartTrailerBytes || file.Read(head, kPartHeaderBytes) != kPartHeaderBytes ||
        std::memcmp(head, kPartMagic, sizeof kPartMagic) != 0 || Get32(head + 8) != 1 ||
        Get32(head + 12) != kPartHeaderBytes)
        VELO_THROW_ARGS(L"%1: not a part file of vqxmark (or of another version)", path);
    PartHeader& h = read.header;
    h.part = Get32(head + 16);
    h.parts = Get32(head + 20);
    h.channel = Get32(head + 24);
    h.channels = Get32(head + 28);
    h.input = {Get64(head + 32), Get64(head + 40), Get64(head + 48)};
    h.values = Get64(head + 56);
    h.first = Get64(head + 64);
    h.count = Get64(head + 72);
    // A renamed or swapped part is caught here, since its header still carries the numbers it was
    // written with.
    if (h.part != part || h.parts != parts)
        VELO_THROW_ARGS(L"%1: its header says part %2, not its name's", path,
                        std::to_wstring(h.part) + L" of " + std::to_wstring(h.parts));
    if (!(h.input == expected.input))
        VELO_THROW_ARGS(L"%1: a part of another input: its size, time stamp or header differ from the input's now",
                        path);
    if (h.channel != expected.channel || h.channels != expected.channels || h.values != expected.values)
        VELO_THROW_ARGS(L"%1: a part of another channel of the input", path);
    if (expectedFirst && h.first != *expectedFirst)
        VELO_THROW_ARGS(L"%1: its range starts at value %2, but the parts before it end at value %3", path,
                        std::to_wstring(h.first), std::to_wstring(*expectedFirst));
    BYTE tail[kPartTrailerBytes] = {};
    // Subtracting instead of adding first and count avoids a wrap in 64 bits with a damaged
    // header. With 1000 values, first 900 and count 200, 200 > 100 raises. Passing this also
    // bounds the end computed next.
    if (h.first > expected.values || h.count > expected.values - h.first)
        VELO_THROW_ARGS(L"%1: not a part of this channel: its range (%2) runs past the channel's %3 values", path,
                        std::to_wstring(h.count) + L" values from value " + std::to_wstring(h.first),
                        std::to_wstring(expected.values));
    const std::uint64_t end = kPartHeaderBytes + h.count;
    if (file.Size() != end + kPartTrailerBytes)
        VELO_THROW_ARGS(L"%1: incomplete: it holds %2 bytes, a finished part of its range %3", path,
                        std::to_wstring(file.Size()), std::to_wstring(end + kPartTrailerBytes));
    file.Seek(end);
    if (file.Read(tail, kPartTrailerBytes) != kPartTrailerBytes ||
        std::memcmp(tail, kTrailerMagic, sizeof kTrailerMagic) != 0 || Get64(tail + 8) != h.count)
        VELO_THROW_ARGS(L"%1: incomplete: its shard did not finish it", path);
    read.samples = Get64(tail + 16);
    // Callers rely on this position: they read the marks from here on without seeking themselves.
    file.Seek(kPartHeaderBytes);
    return read;
}

// Reads count marks of file from where it stands, a piece at a time, into the
// summary and the progress, handing each piece to take.
template <typename Take>
void ReadMarks(CVqxInputFile& file, const std::wstring& path, std::uint64_t count, std::vector<BYTE>& buffer,
               CVqxMarkSummary& summary, std::atomic<std::uint64_t>* progress, const wchar_t* interrupted, Take take)
{
    // A count of 0 reads nothing. The interrupt is looked at once per piece, so the buffer's size
    // sets how long a stop can take.
    for (std::uint64_t left = count; left != 0;)
    {
        if (Interrupted())
            VELO_THROW(interrupted);
        const DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(left, buffer.size()));
        if (file.Read(buffer.data(), piece) != piece)
            VELO_THROW_ARGS(L"%1: it became shorter while it was read", path);
        const std::span<const BYTE> chunk(buffer.data(), piece);
        take(chunk);
        summary.AddSample(chunk);
        // Relaxed order is enough, as the counter only reports progress and no other data is
        // published through it.
        if (progress != nullptr)
            progress->fetch_add(piece, std::memory_order_relaxed);
        left -= piece;
    }
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Parts gone and a marks file in place: a join that ran before (its parts
// removed once it was committed; an interrupted run of several inputs leaves
// those joined before it so). It is taken as it stands only when it is whole
// marks of this channel written after the input's last change; it is never
// written here. gone: what is missing, said first when it is refused.
JoinedMarks CheckJoinedBefore(const std::wstring& marks, const PartHeader& expected,
                              std::atomic<std::uint64_t>* progress, const std::wstring& gone)
{
    const std::wstring noParts = gone + L", and the marks file in place ";
    CVqxInputFile file(marks);
    // Marks are one byte per value without a header, so a whole file has exactly as many bytes as
    // the channel has values.
    if (file.Size() != expected.values)
        VELO_THROW_ARGS(L"%1holds %2 marks, not the channel's %3: run every shard again", noParts,
                        std::to_wstring(file.Size()), std::to_wstring(expected.values));
    // Equal times pass; only a marks file strictly older than the input is refused.
    if (LastWriteTime(file) < expected.input.writeTime)
        VELO_THROW_ARGS(L"%1is older than the input: run every shard again", noParts);
    CVqxMarkSummary summary;
    std::vector<BYTE> buffer(kCopyBytes);
    // Nothing is copied, so the piece handler is empty; the pass exists for the summary, whose
    // foreign count decides below.
    ReadMarks(file, marks, expected.values, buffer, summary, progress, kInterruptedCheck, [](std::span<const BYTE>) {});
    if (summary.Figures().foreign != 0)
        VELO_THROW_ARGS(L"%1holds %2 bytes that are no change marks: run every shard again", noParts,
                        std::to_wstring(summary.Figures().foreign));
    JoinedMarks joined{summary.Figures(), true};
    joined.figures.samples = 0; // the graphs' samples were counted in the parts, which are gone
    return joined;
}

// Some parts gone, others left, and a marks file in place: a join ended
// while it removed its parts. The marks file is taken as joined before only
// when each part left is a finished part of this channel whose marks it
// holds; those parts are removed then, as the join would have.
JoinedMarks CheckLeftOverParts(const std::wstring& marks, const std::map<std::uint32_t, std::uint32_t>& found,
                               const PartHeader& expected, std::atomic<std::uint64_t>* progress,
                               const std::wstring& gone)
{
    const JoinedMarks joined = CheckJoinedBefore(marks, expected, progress, gone);
    CVqxInputFile joinedFile(marks);
    std::vector<BYTE> part(kCopyBytes), whole(kCopyBytes);
    for (const auto& [number, parts] : found)
    {
        const std::wstring path = PartPath(marks, number, parts);
        CVqxInputFile file(path);
        // No expected start is given, because the parts before this one may be gone; the range
        // need only lie within the channel.
        const PartRead read = CheckPart(path, number, parts, expected, std::nullopt, file);
        // The two files are compared at different offsets: for a part whose first value is 5000,
        // its byte 96 stands against byte 5000 of the marks file.
        joinedFile.Seek(read.header.first);
        for (std::uint64_t left = read.header.count; left != 0;)
        {
            if (Interrupted())
                VELO_THROW(kInterruptedCheck);
            const DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(left, kCopyBytes));
            if (file.Read(part.data(), piece) != piece || joinedFile.Read(whole.data(), piece) != piece)
                VELO_THROW_ARGS(L"%1: it became shorter while it was read", path);
            if (std::memcmp(part.data(), whole.data(), piece) != 0)
                VELO_THROW_ARGS(L"%1, and %2 is left, whose marks differ from those of the marks file in place", gone,
                                path);
            left -= piece;
        }
    }
    // A loop of its own, so that nothing is deleted until every part left has matched; a mismatch
    // in the last one keeps them all.
    for (const auto& [number, parts] : found)
        DeleteFileW(PartPath(marks, number, parts).c_str());
    return joined;
}

} // namespace

JoinedMarks JoinParts(const std::wstring& marks, const PartHeader& expected, std::atomic<std::uint64_t>* progress)
{
    const std::map<std::uint32_t, std::uint32_t> found = FindParts(marks);
    if (found.empty())
    {
        if (IsFile(marks))
            return CheckJoinedBefore(marks, expected, progress,
                                     L"no part files beside it (" + PartPath(marks, 1, 1) + L"...)");
        VELO_THROW_ARGS(L"no part files beside it (%1): run every shard first", PartPath(marks, 1, 1) + L"...");
    }
    // The lowest part found sets the plan, and any part of another plan stops the join, as the
    // ranges of two plans need not fit together.
    const std::uint32_t parts = found.begin()->second;
    for (const auto& [part, plan] : found)
        if (plan != parts)
            VELO_THROW_ARGS(L"%1: a part of a plan of %2 parts, but %3", PartPath(marks, part, plan),
                            std::to_wstring(plan),
                            PartPath(marks, found.begin()->first, parts) + L" is of " + std::to_wstring(parts));
    // Looks for the first gap from 1 to parts. With 1 and 3 of 3 present, 2 is named as missing,
    // and a marks file in place then leads to the comparison instead of an error.
    for (std::uint32_t part = 1; part <= parts; ++part)
        if (found.find(part) == found.end())
        {
            const std::wstring gone = L"missing part file " + PartPath(marks, part, parts);
            if (IsFile(marks))
                return CheckLeftOverParts(marks, found, expected, progress, gone);
            VELO_THROW_ARGS(L"%1", gone);
        }

    // Opened only once the set of parts is complete, so a refused plan creates no output.
    CVqxOutputFile out(marks);
    CVqxMarkSummary summary;
    std::uint64_t samples = 0;
    std::uint64_t next = 0;
    std::vector<BYTE> buffer(kCopyBytes);
    for (std::uint32_t part = 1; part <= parts; ++part)
    {
        const std::wstring path = PartPath(marks, part, parts);
        CVqxInputFile file(path);
        // Passing next makes each part start where the one before it ended: after a first part of
        // 5000 values, the second must start at 5000. That rules out gaps and overlaps.
        const PartRead read = CheckPart(path, part, parts, expected, next, file);
        samples += read.samples;
        ReadMarks(file, path, read.header.count, buffer, summary, progress,
                  L"interrupted: nothing joined, its parts are kept", [&](std::span<const BYTE> chunk) {
                      if (!out.Append(chunk))
                          out.Commit(); // raises with the write's error, and removes the file
                  });
        next = read.header.first + read.header.count;
    }
    if (summary.Figures().foreign != 0)
        VELO_THROW_ARGS(L"the parts hold %1 bytes that are no change marks; no marks file written",
                        std::to_wstring(summary.Figures().foreign));
    // The starts were checked part by part, but only this shows that the last part reaches the
    // channel's end.
    if (next != expected.values)
        VELO_THROW_ARGS(L"%1: the parts end at value %2, but the channel has %3 values", PartPath(marks, parts, parts),
                        std::to_wstring(next), std::to_wstring(expected.values));
    // Interrupted now, the join still stops before anything is committed;
    // once committed, the parts go whatever comes.
    if (Interrupted())
        VELO_THROW(L"interrupted: nothing joined, its parts are kept");
    out.Commit();
    // A run stopped within this loop leaves some parts beside a finished marks file, the state
    // that CheckLeftOverParts resolves on the next run.
    for (std::uint32_t part = 1; part <= parts; ++part)
        DeleteFileW(PartPath(marks, part, parts).c_str());
    JoinedMarks joined{summary.Figures(), false};
    joined.figures.samples = samples;
    return joined;
}

} // namespace Velotra::Mark
