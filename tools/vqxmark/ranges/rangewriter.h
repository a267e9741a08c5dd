#pragma once
// The writer of one range's marks: into the temporary of the file the ranges
// share, at the range's offset, through a handle of its own so that no writer
// waits on another's file position.

#include "output/outputfile.h"
#include "output/markswriter.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

namespace Velotra::Mark
{

class CVqxMarksRangeWriter final : public CVqxMarksWriter
{
public:
    // offset: bytes into the shared file's temporary where the range's
    // first mark goes. Raises when the file cannot be opened.
    CVqxMarksRangeWriter(const CVqxOutputFile& shared, std::uint64_t offset);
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

} // namespace Velotra::Mark
