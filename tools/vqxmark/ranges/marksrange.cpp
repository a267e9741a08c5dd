/*
 * Lets several ranges of a channel write one marks file and collects their events. An object holds
 * either m_whole or m_part, chosen by the constructor, and File hides which from RangeWriter and
 * Path. Finish must come last, after the writers of all ranges are done, because it reads the
 * event pieces back and commits.
 */
#include "ranges/marksrange.h"
#include "ranges/rangewriter.h"

#include "output/eventswriter.h"
#include "input/inputfile.h"
#include "output/outputset.h"
#include "console/usertext.h"
#include "diagnostics/veloraise.h"

#include <string_view>
#include <vector>

namespace Velotra::Mark
{
namespace
{

// Appends the file's bytes to output; raises when either fails.
void AppendFile(const std::wstring& path, CVqxOutputFile& output)
{
    CVqxInputFile file(path);
    std::vector<BYTE> buffer(1u << 20);
    while (const DWORD got = file.Read(buffer.data(), static_cast<DWORD>(buffer.size())))
        if (!output.Append(std::span<const BYTE>(buffer.data(), got)))
            output.Close(); // raises with the write's error
}

} // namespace

CVqxRangedMarks::CVqxRangedMarks(const std::wstring& marks, const std::wstring& events)
    : m_whole(std::make_unique<CVqxOutputFile>(marks, L"marks", true))
    , m_events(events)
{
}

CVqxRangedMarks::CVqxRangedMarks(const std::wstring& marks, const PartHeader& part)
    : m_part(std::make_unique<CVqxPartFile>(marks, part))
{
}

const CVqxOutputFile& CVqxRangedMarks::File() const
{
    return m_part ? m_part->File() : *m_whole;
}

std::unique_ptr<CVqxMarksWriter> CVqxRangedMarks::RangeWriter(std::uint64_t first) const
{
    // In a part file the marks follow the header and count from the part's first value: with a
    // part starting at 5000, the range at 5200 goes to byte 96 + 5200 - 5000 = 296.
    const std::uint64_t offset = m_part ? CVqxPartFile::MarksOffset() + first - m_part->Header().first : first;
    return std::make_unique<CVqxMarksRangeWriter>(File(), offset);
}

CVqxOutputFile* CVqxRangedMarks::EventsPiece(std::uint64_t first)
{
    if (m_events.empty())
        return nullptr;
    CAutoLock lock(&m_csPieces); // pieces lock: other ranges add theirs meanwhile
    std::unique_ptr<CVqxOutputFile>& piece = m_pieces[first];
    // The map owns the piece, so the pointer handed out stays valid while other ranges insert
    // theirs.
    if (!piece)
        piece = std::make_unique<CVqxOutputFile>(m_events, L"events");
    return piece.get();
}

void CVqxRangedMarks::Finish(std::uint64_t samples)
{
    if (m_part)
    {
        m_part->Finish(samples);
        return;
    }
    if (m_events.empty())
    {
        m_whole->Commit();
        return;
    }
    CVqxOutputFile events(m_events, L"events");
    const std::string_view header = CVqxEventsWriter::Header();
    if (!events.Append(std::span<const BYTE>(reinterpret_cast<const BYTE*>(header.data()), header.size())))
        events.Close(); // raises with the write's error
    // The map is sorted by first value, so the pieces join in stream order whichever thread
    // created its piece first. Each is closed before it is read back by path.
    for (const auto& [first, piece] : m_pieces)
    {
        piece->Close();
        AppendFile(piece->TemporaryPath(), events);
        piece->Discard();
    }
    CommitOutputs({m_whole.get(), &events});
}

const std::wstring& CVqxRangedMarks::Path() const
{
    return File().Target();
}

} // namespace Velotra::Mark
