#pragma once
// One output of a run (the marks, the plot, the events): written to a
// temporary file beside the target and put into place only when the run
// succeeded, so that a failed run never leaves a partial file that looks
// complete (nor destroys an older one). The temporary is named after the
// target and the run (runtemporaries.h), and creating it first removes what
// runs no longer alive left of the same target. The target "-" is standard
// output, written as the data comes.

#include "output/markswriter.h"

#include <windows.h>

#include <span>
#include <string>

namespace Velotra::Mark
{

class CVqxOutputFile final : public CVqxMarksWriter
{
public:
    // Creates the temporary file; raises when the target cannot be written
    // (a folder, a read-only file, a folder that does not exist). what names
    // the output in the messages ("marks", "plot", "events"). shared: ranges
    // open it for writing too (CVqxMarksRangeWriter).
    explicit CVqxOutputFile(const std::wstring& target, const wchar_t* what = L"marks", bool shared = false);
    // Without Commit the temporary file is removed.
    ~CVqxOutputFile() override;
    CVqxOutputFile(const CVqxOutputFile&) = delete;
    CVqxOutputFile& operator=(const CVqxOutputFile&) = delete;

    // Writes straight from the caller's buffer; false when writing failed
    // (the error is kept, and every later Append fails).
    bool Append(std::span<const BYTE> bytes) override;
    // Close, then Place over the target; raises on failure, the target as it
    // was. Outputs that go together take CommitOutputs (outputset.h).
    void Commit();
    void Finish(const MarkFigures&) override { Commit(); }
    // Closes the temporary file; raises when anything written failed.
    void Close();
    // After Close: renames the temporary file over the target. An older
    // target is moved aside to backup first when backup is not empty (the
    // caller restores or removes it). Raises on failure, the temporary file
    // kept.
    void Place(const std::wstring& backup = {});
    // Removes the temporary file now.
    void Discard();

    const std::wstring& Target() const { return m_target; }
    const std::wstring& TemporaryPath() const { return m_temporary; }
    // The target is standard output: nothing to place.
    bool IsStream() const { return m_stream; }

private:
    [[noreturn]] void RaiseWriteError(DWORD error) const;

    std::wstring m_target;
    std::wstring m_what;
    std::wstring m_temporary;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    bool m_stream = false;
    DWORD m_error = ERROR_SUCCESS;
};

// Writes all of bytes at the handle's position: ERROR_SUCCESS, or the error.
DWORD WriteMarks(HANDLE file, std::span<const BYTE> bytes);

} // namespace Velotra::Mark
