#pragma once
// The ranges of one input's channel, each from a graph of its own, written
// into the marks file they share at their offsets (through handles of their
// own, so that no writer waits on another's file position): the input's
// marks file, or a shard's part file. Finished once every range succeeded;
// nothing is left behind otherwise.

#include "marksfile.h"
#include "markswriter.h"
#include "partfile.h"

#include <cstdint>
#include <memory>

namespace Velotra::Mark
{

class CVqxMarksRangeWriter final : public CVqxMarksWriter
{
public:
    // offset: bytes into the shared file's temporary where the range's
    // first mark goes. Raises when the file cannot be opened.
    CVqxMarksRangeWriter(const CVqxMarksFile& shared, std::uint64_t offset);
    ~CVqxMarksRangeWriter() override;
    CVqxMarksRangeWriter(const CVqxMarksRangeWriter&) = delete;
    CVqxMarksRangeWriter& operator=(const CVqxMarksRangeWriter&) = delete;

    bool Append(std::span<const BYTE> marks) override;
    // Closes the handle; the shared file is committed once every range finished.
    void Finish(const MarkFigures& figures) override;

private:
    std::wstring m_target; // for messages
    HANDLE m_file = INVALID_HANDLE_VALUE;
    DWORD m_error = ERROR_SUCCESS;
};

class CVqxRangedMarks
{
public:
    // The marks file of a whole channel, or the part file of the range the
    // header describes. Raises when it cannot be created.
    explicit CVqxRangedMarks(const std::wstring& marks);
    CVqxRangedMarks(const std::wstring& marks, const PartHeader& part);

    // The writer of the range that starts at value first of the channel.
    std::unique_ptr<CVqxMarksWriter> RangeWriter(std::uint64_t first) const;
    // Every range succeeded: renames the file into place (a part gets its trailer).
    void Finish(std::uint64_t samples);
    // The file written once finished.
    const std::wstring& Path() const;

private:
    const CVqxMarksFile& File() const;

    std::unique_ptr<CVqxMarksFile> m_whole;
    std::unique_ptr<CVqxPartFile> m_part;
};

} // namespace Velotra::Mark
