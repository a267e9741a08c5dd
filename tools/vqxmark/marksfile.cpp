#include "marksfile.h"

#include "usertext.h"
#include "diagnostics/veloraise.h"

#include <cstring>

namespace Velotra::Mark
{
namespace
{

constexpr std::size_t kBufferBytes = 1 << 20;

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

CVqxMarksFile::CVqxMarksFile(const std::wstring& target) : m_target(target)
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
    m_file = CreateFileW(m_temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        DeleteFileW(m_temporary.c_str());
        VELO_THROW_ARGS(L"cannot write the marks beside %1: %2", target, Win32ErrorText(error));
    }
    m_buffer.reserve(kBufferBytes);
}

CVqxMarksFile::~CVqxMarksFile()
{
    Discard();
}

bool CVqxMarksFile::Append(std::span<const BYTE> marks)
{
    if (m_error != ERROR_SUCCESS || m_file == INVALID_HANDLE_VALUE)
        return false;
    while (!marks.empty())
    {
        const std::size_t room = kBufferBytes - m_buffer.size();
        const std::size_t take = marks.size() < room ? marks.size() : room;
        m_buffer.insert(m_buffer.end(), marks.begin(), marks.begin() + take);
        marks = marks.subspan(take);
        if (m_buffer.size() == kBufferBytes && !Flush())
            return false;
    }
    return true;
}

bool CVqxMarksFile::Flush()
{
    if (m_buffer.empty())
        return true;
    DWORD written = 0;
    if (!WriteFile(m_file, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &written, nullptr) ||
        written != m_buffer.size())
    {
        m_error = GetLastError();
        if (m_error == ERROR_SUCCESS)
            m_error = ERROR_WRITE_FAULT;
        return false;
    }
    m_buffer.clear();
    return true;
}

void CVqxMarksFile::Commit()
{
    if (m_file == INVALID_HANDLE_VALUE)
        VELO_THROW_ARGS(L"cannot write the marks to %1: the file was already closed", m_target);
    const bool flushed = Flush();
    const BOOL closed = CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (!flushed || !closed)
    {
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
