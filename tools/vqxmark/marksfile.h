#pragma once
// The marks output: written to a temporary file beside the target and
// renamed into place only when the run succeeded, so that a failed run never
// leaves a partial file that looks complete (nor destroys an older one).

#include "markswriter.h"

#include <windows.h>

#include <span>
#include <string>

namespace Velotra::Mark
{

class CVqxMarksFile final : public CVqxMarksWriter
{
public:
    // Creates the temporary file; raises when the target's folder is not
    // writable. shared: ranges open it for writing too (CVqxMarksRangeWriter).
    explicit CVqxMarksFile(const std::wstring& target, bool shared = false);
    // Without Commit the temporary file is removed.
    ~CVqxMarksFile() override;
    CVqxMarksFile(const CVqxMarksFile&) = delete;
    CVqxMarksFile& operator=(const CVqxMarksFile&) = delete;

    // Writes marks straight from the caller's buffer; false when writing
    // failed (the error is kept, and every later Append fails).
    bool Append(std::span<const BYTE> marks) override;
    // Closes and renames into place; raises on failure.
    void Commit();
    void Finish(const MarkFigures&) override { Commit(); }
    // Removes the temporary file now.
    void Discard();

    const std::wstring& Target() const { return m_target; }
    const std::wstring& TemporaryPath() const { return m_temporary; }

private:
    std::wstring m_target;
    std::wstring m_temporary;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    DWORD m_error = ERROR_SUCCESS;
};

// Writes all of marks at the handle's position: ERROR_SUCCESS, or the error.
DWORD WriteMarks(HANDLE file, std::span<const BYTE> marks);

} // namespace Velotra::Mark
