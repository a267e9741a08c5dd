/*
 * Carries the bytes of one output to standard output, or to a temporary file that a rename turns
 * into the target. The calls go in order: construct, Append as often as needed, Close, then Place,
 * with Commit doing the last two. The first write error stays in m_error, which stops later writes
 * and makes Close raise. An invalid m_file means there is no handle to close and an empty
 * m_temporary means there is no file to delete, so Discard can run after any of these steps and
 * more than once.
 */
#include "output/outputfile.h"

#include "output/runtemporaries.h"

#include "console/consoleoutput.h"
#include "console/usertext.h"
#include "diagnostics/veloraise.h"

#include <algorithm>

namespace Velotra::Mark
{
namespace
{

// One WriteFile at most: far above a sample, within a DWORD.
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;

} // namespace

// Loops because one WriteFile takes a DWORD length and may write less than asked: 2.5 GiB go out
// as pieces of 1, 1 and 0.5 GiB.
DWORD WriteMarks(HANDLE file, std::span<const BYTE> bytes)
{
    while (!bytes.empty())
    {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxWriteBytes));
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as a failure, or the loop would never
        // end.
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0)
        {
            const DWORD error = GetLastError();
            // After such an empty write the last error may be ERROR_SUCCESS, which the caller
            // would take for success, so a real error code replaces it.
            return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
        }
        // Moves on by what was written, not by what was asked, so that a short write loses no
        // bytes.
        bytes = bytes.subspan(written);
    }
    return ERROR_SUCCESS;
}

CVqxOutputFile::CVqxOutputFile(const std::wstring& target, const wchar_t* what, bool shared)
    : m_target(target)
    , m_what(what)
{
    if (target == L"-")
    {
        m_stream = true;
        // This handle belongs to the process: the class drops it later but never closes it.
        m_file = GetStdHandle(STD_OUTPUT_HANDLE);
        if (m_file == nullptr || m_file == INVALID_HANDLE_VALUE)
            VELO_THROW_ARGS(L"cannot write the %1 to standard output: it is closed", m_what);
        return;
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a target that does not
    // exist yet would pass for a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        VELO_THROW_ARGS(L"cannot write the %1 to %2: it is a folder", m_what, target);
    // Replacing a read-only file would undo the protection its owner gave it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        VELO_THROW_ARGS(L"cannot write the %1 to %2: it is read-only", m_what, target);
    RemoveLeftoversBeside(target);
    m_temporary = CreateTemporaryBeside(target, TemporaryKind::Writing);
    if (m_temporary.empty())
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot write the %1 beside %2: %3", m_what, target, Win32ErrorText(error));
    }
    // It was created empty: truncating it again would make ext4
    // allocate every block of the marks when the file is closed.
    m_file = CreateFileW(m_temporary.c_str(), GENERIC_WRITE, shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    // The destructor does not run when a constructor throws, so the temporary file must be deleted
    // here. The error is read first, as DeleteFileW may change it.
    if (m_file == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        DeleteFileW(m_temporary.c_str());
        VELO_THROW_ARGS(L"cannot write the %1 beside %2: %3", m_what, target, Win32ErrorText(error));
    }
}

CVqxOutputFile::~CVqxOutputFile()
{
    Discard();
}

bool CVqxOutputFile::Append(std::span<const BYTE> bytes)
{
    // Also false once the output was closed or discarded; m_error then stays as it was.
    if (m_error != ERROR_SUCCESS || m_file == INVALID_HANDLE_VALUE)
        return false;
    m_error = WriteMarks(m_file, bytes);
    if (m_stream && IsReaderGone(m_error))
        NoteReaderGone();
    return m_error == ERROR_SUCCESS;
}

void CVqxOutputFile::RaiseWriteError(DWORD error) const
{
    if (m_stream)
        VELO_THROW_ARGS(L"cannot write the %1 to standard output: %2", m_what, Win32ErrorText(error));
    VELO_THROW_ARGS(L"cannot write the %1 to %2: %3", m_what, m_target, Win32ErrorText(error));
}

void CVqxOutputFile::Close()
{
    if (m_stream)
    {
        // Standard output stays open for the summary's sake; what failed is said now.
        m_file = INVALID_HANDLE_VALUE;
        if (m_error != ERROR_SUCCESS)
            RaiseWriteError(m_error);
        return;
    }
    if (m_file == INVALID_HANDLE_VALUE)
        VELO_THROW_ARGS(L"cannot write the %1 to %2: the file was already closed", m_what, m_target);
    const BOOL closed = CloseHandle(m_file);
    // Cleared at once, so that the Discard below does not close the same handle twice.
    m_file = INVALID_HANDLE_VALUE;
    // A failed close counts like a failed write. When both failed, the write error is reported, as
    // it came first.
    if (m_error != ERROR_SUCCESS || !closed)
    {
        const DWORD error = m_error != ERROR_SUCCESS ? m_error : GetLastError();
        Discard();
        RaiseWriteError(error);
    }
}

void CVqxOutputFile::Place(const std::wstring& backup)
{
    if (m_stream)
        return;
    // The backup name may already exist as an empty file that reserves it, as CommitOutputs makes
    // it, so this move has to be allowed to replace it.
    if (!backup.empty() && GetFileAttributesW(m_target.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !MoveFileExW(m_target.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING))
        RaiseWriteError(GetLastError());
    if (!MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    {
        // Saved before the older file is moved back, since that call can change the last error.
        const DWORD error = GetLastError();
        if (!backup.empty())
            MoveFileExW(backup.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING);
        RaiseWriteError(error);
    }
    // The path now names nothing of ours; clearing it keeps Discard from trying to delete it.
    m_temporary.clear();
}

void CVqxOutputFile::Commit()
{
    // One output alone needs no older file kept aside: the rename replaces the
    // target in one step, and a failed rename leaves it as it was.
    Close();
    // Reached only when Close did not raise, so a file with a write error never replaces the
    // target.
    Place();
}

void CVqxOutputFile::Discard()
{
    if (m_stream)
    {
        m_file = INVALID_HANDLE_VALUE;
        return;
    }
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
