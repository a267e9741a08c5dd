#pragma once
// The marks output: written to a temporary file beside the target and
// renamed into place only when the run succeeded, so that a failed run never
// leaves a partial file that looks complete (nor destroys an older one).

#include <windows.h>

#include <span>
#include <string>
#include <vector>

namespace Velotra::Mark
{

class CVqxMarksFile
{
public:
    // Creates the temporary file; raises when the target's folder is not writable.
    explicit CVqxMarksFile(const std::wstring& target);
    // Without Commit the temporary file is removed.
    ~CVqxMarksFile();
    CVqxMarksFile(const CVqxMarksFile&) = delete;
    CVqxMarksFile& operator=(const CVqxMarksFile&) = delete;

    // Appends marks; false when writing failed (the error is kept).
    bool Append(std::span<const BYTE> marks);
    // Flushes, closes and renames into place; raises on failure.
    void Commit();
    // Removes the temporary file now.
    void Discard();

    const std::wstring& Target() const { return m_target; }
    const std::wstring& TemporaryPath() const { return m_temporary; }

private:
    bool Flush();

    std::wstring m_target;
    std::wstring m_temporary;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::vector<BYTE> m_buffer;
    DWORD m_error = ERROR_SUCCESS;
};

} // namespace Velotra::Mark
