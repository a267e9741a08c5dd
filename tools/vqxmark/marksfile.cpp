/*
 * Collects marks in a temporary file and gives it the target's name on Commit. The constructor
 * creates and opens that file in the target's folder, Append adds to it and keeps the first error,
 * and Commit closes before it renames. m_file and m_temporary record what is still to be cleaned
 * up: Discard closes and deletes whatever they name, and the destructor relies on that.
 */
#include "marksfile.h"

#include "usertext.h"
#include "diagnostics/veloraise.h"

#include <algorithm>

namespace Velotra::Mark
{
namespace
{

// One WriteFile at most: far above a sample, within a DWORD.
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;

// The folder part of a path. A root keeps its slash: "C:\a.marks" gives "C:\", because "C:" alone
// means the current folder of that drive. A bare "a.marks" gives ".".
std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return L".";
    if (slash == 0 || (slash == 2 && path[1] == L':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

} // namespace

DWORD WriteMarks(HANDLE file, std::span<const BYTE> marks)
{
    while (!marks.empty())
    {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(marks.size(), kMaxWriteBytes));
        DWORD written = 0;
        // A write that succeeds with 0 bytes counts as a failure, or the loop would never end. The
        // last error may then be 0, so ERROR_WRITE_FAULT keeps the caller from reading it as
        // success.
        if (!WriteFile(file, marks.data(), piece, &written, nullptr) || written == 0)
        {
            const DWORD error = GetLastError();
            return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
        }
        // After a short write only the written bytes are skipped; the rest goes into the next
        // round.
        marks = marks.subspan(written);
    }
    return ERROR_SUCCESS;
}

CVqxMarksFile::CVqxMarksFile(const std::wstring& target, bool shared)
    : m_target(target)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        VELO_THROW_ARGS(L"cannot write the marks to %1: it is a folder", target);
    wchar_t temporary[MAX_PATH + 1] = {};
    const std::wstring folder = FolderOf(target);
    if (folder.size() > MAX_PATH - 14 || GetTempFileNameW(folder.c_str(), L"vqx", 0, temporary) == 0)
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot write the marks beside %1: %2", target, Win32ErrorText(error));
    }
    m_temporary = temporary;
    // GetTempFileNameW made it empty: truncating it again would make ext4
    // allocate every block of the marks when the file is closed.
    m_file = CreateFileW(m_temporary.c_str(), GENERIC_WRITE, shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
    {
        // The error is read before DeleteFileW can overwrite it. The destructor does not run when
        // a constructor throws, so the temporary file has to go here.
        const DWORD error = GetLastError();
        DeleteFileW(m_temporary.c_str());
        VELO_THROW_ARGS(L"cannot write the marks beside %1: %2", target, Win32ErrorText(error));
    }
}

CVqxMarksFile::~CVqxMarksFile()
{
    Discard();
}

bool CVqxMarksFile::Append(std::span<const BYTE> marks)
{
    // Nothing is written after an error, so later marks cannot follow a gap.
    if (m_error != ERROR_SUCCESS || m_file == INVALID_HANDLE_VALUE)
        return false;
    m_error = WriteMarks(m_file, marks);
    return m_error == ERROR_SUCCESS;
}

void CVqxMarksFile::Commit()
{
    if (m_file == INVALID_HANDLE_VALUE)
        VELO_THROW_ARGS(L"cannot write the marks to %1: the file was already closed", m_target);
    // The handle was opened without delete sharing, so the file cannot be renamed while it is
    // open. Clearing m_file at once keeps Discard from closing the handle twice.
    const BOOL closed = CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (m_error != ERROR_SUCCESS || !closed)
    {
        // An error kept by Append comes before one from closing, and it is saved before Discard
        // makes further system calls.
        const DWORD error = m_error != ERROR_SUCCESS ? m_error : GetLastError();
        Discard();
        VELO_THROW_ARGS(L"cannot write the marks to %1: %2", m_target, Win32ErrorText(error));
    }
    if (!MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    {
        const DWORD error = GetLastError();
        Discard();
        VELO_THROW_ARGS(L"cannot write the marks to %1: %2", m_target, Win32ErrorText(error));
    }
    // The file now has the target's name; with no temporary name left, the destructor deletes
    // nothing.
    m_temporary.clear();
}

void CVqxMarksFile::Discard()
{
    if (m_file != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    if (!m_temporary.empty())
    {
        DeleteFileW(m_temporary.c_str());
        m_temporary.clear();
    }
}

} // namespace Velotra::Mark
