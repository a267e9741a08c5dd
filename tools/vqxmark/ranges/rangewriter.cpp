/*
 * Writes one range's marks into a temporary file that other writers may have open at the same
 * time. The constructor opens the file and seeks to the offset, Append writes on from there and
 * keeps the first error, and Finish closes the handle and raises that error.
 */
#include "ranges/rangewriter.h"

#include "console/usertext.h"
#include "diagnostics/veloraise.h"

namespace Velotra::Mark
{

CVqxMarksRangeWriter::CVqxMarksRangeWriter(const CVqxOutputFile& shared, std::uint64_t offset)
    : m_target(shared.Target())
{
    // The temporary must exist already; sharing for writing lets the other ranges' handles
    // coexist.
    m_file = CreateFileW(shared.TemporaryPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot write the marks beside %1: %2", m_target, Win32ErrorText(error));
    }
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN))
    {
        const DWORD error = GetLastError();
        // The destructor does not run when a constructor throws, so the handle is closed here.
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        VELO_THROW_ARGS(L"cannot write the marks to %1: %2", m_target, Win32ErrorText(error));
    }
}

CVqxMarksRangeWriter::~CVqxMarksRangeWriter()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

bool CVqxMarksRangeWriter::Append(std::span<const BYTE> marks)
{
    // After a failure nothing more is written, as later marks would land at the wrong offset.
    if (m_error != ERROR_SUCCESS || m_file == INVALID_HANDLE_VALUE)
        return false;
    m_error = WriteMarks(m_file, marks);
    return m_error == ERROR_SUCCESS;
}

void CVqxMarksRangeWriter::Finish(const MarkFigures&)
{
    const BOOL closed = m_file != INVALID_HANDLE_VALUE && CloseHandle(m_file);
    // Reset so that the destructor does not close the handle again.
    m_file = INVALID_HANDLE_VALUE;
    if (m_error != ERROR_SUCCESS || !closed)
    {
        const DWORD error = m_error != ERROR_SUCCESS ? m_error : GetLastError();
        VELO_THROW_ARGS(L"cannot write the marks to %1: %2", m_target, Win32ErrorText(error));
    }
}

} // namespace Velotra::Mark
