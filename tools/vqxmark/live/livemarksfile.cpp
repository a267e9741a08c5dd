/*
 * Writes marks straight into the named file and remembers the first error: Append then stops
 * writing and returns false, and Finish raises it once the handle is closed.
 */
#include "live/livemarksfile.h"

#include "console/usertext.h"
#include "diagnostics/veloraise.h"
#include "output/outputfile.h"

namespace Velotra::Mark
{
CVqxLiveMarksFile::CVqxLiveMarksFile(const std::wstring& path)
    : m_path(path)
{
    m_file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot write %1: %2", path, Win32ErrorText(error));
    }
}

CVqxLiveMarksFile::~CVqxLiveMarksFile()
{
    // Still open only when Finish was not reached, as after an exception elsewhere.
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

bool CVqxLiveMarksFile::Append(std::span<const BYTE> marks)
{
    if (m_error == ERROR_SUCCESS)
        m_error = WriteMarks(m_file, marks);
    return m_error == ERROR_SUCCESS;
}

void CVqxLiveMarksFile::Finish(const MarkFigures& /*figures*/)
{
    // An earlier error is kept, so the message names the first failure.
    if (m_error == ERROR_SUCCESS && !FlushFileBuffers(m_file))
        m_error = GetLastError();
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (m_error != ERROR_SUCCESS)
        VELO_THROW_ARGS(L"cannot write %1: %2", m_path, Win32ErrorText(m_error));
}
} // namespace Velotra::Mark
