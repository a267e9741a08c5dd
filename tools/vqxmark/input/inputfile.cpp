/*
 * Gives a disk file and standard input the same Read and Seek. A disk file's position lives in its
 * handle; for standard input it is m_position, passed with the keep flag to the shared
 * CVqxStandardInput. BeginData belongs after the header, since bytes read before it are kept.
 */
#include "input/inputfile.h"

#include "input/standardinput.h"
#include "console/usertext.h"
#include "diagnostics/veloraise.h"

namespace Velotra::Mark
{

CVqxInputFile::CVqxInputFile(const std::wstring& path)
{
    if (path == L"-")
    {
        m_seekable = false;
        m_size = kUnknownSize;
        return;
    }
    // Opening a folder this way would fail with a mere access error, so it is recognised first and
    // named as such.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        VELO_THROW(L"cannot read it: it is a folder, not a file");
    m_handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot open it: %1", Win32ErrorText(error));
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_handle, &size))
    {
        // The error is saved before CloseHandle can change it. The handle is closed here because a
        // constructor that throws never reaches the destructor.
        const DWORD error = GetLastError();
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        VELO_THROW_ARGS(L"cannot read its size: %1", Win32ErrorText(error));
    }
    m_size = static_cast<std::uint64_t>(size.QuadPart);
}

CVqxInputFile::~CVqxInputFile()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

DWORD CVqxInputFile::Read(void* buffer, DWORD size)
{
    if (!m_seekable)
    {
        const std::size_t got = CVqxStandardInput::Get().ReadAt(m_position, buffer, size, m_keep);
        m_position += got;
        return static_cast<DWORD>(got);
    }
    DWORD total = 0;
    while (total < size)
    {
        DWORD got = 0;
        if (!ReadFile(m_handle, static_cast<BYTE*>(buffer) + total, size - total, &got, nullptr))
        {
            const DWORD error = GetLastError();
            VELO_THROW_ARGS(L"cannot read it: %1", Win32ErrorText(error));
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

void CVqxInputFile::Seek(std::uint64_t offset)
{
    if (!m_seekable)
    {
        // Only the position is recorded; an offset that can no longer be served raises at the next
        // Read.
        m_position = offset;
        return;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(m_handle, distance, nullptr, FILE_BEGIN))
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot read it: %1", Win32ErrorText(error));
    }
}

} // namespace Velotra::Mark
