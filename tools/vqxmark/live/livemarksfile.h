#pragma once
// The marks of a live capture, written into the named file as they arrive
// (no temporary: a reader may follow the file while the capture runs); the
// file is shared for reading and holds what was captured up to the stop.

#include "output/markswriter.h"

#include <windows.h>

#include <string>

namespace Velotra::Mark
{
class CVqxLiveMarksFile final : public CVqxMarksWriter
{
public:
    // Creates (or empties) the file; raises naming it when it cannot.
    explicit CVqxLiveMarksFile(const std::wstring& path);
    ~CVqxLiveMarksFile() override;
    CVqxLiveMarksFile(const CVqxLiveMarksFile&) = delete;
    CVqxLiveMarksFile& operator=(const CVqxLiveMarksFile&) = delete;

    bool Append(std::span<const BYTE> marks) override;
    // Flushes and closes; raises when anything written failed.
    void Finish(const MarkFigures& figures) override;

private:
    std::wstring m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    DWORD m_error = ERROR_SUCCESS;
};
} // namespace Velotra::Mark
