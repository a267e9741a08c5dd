#pragma once
// An input file opened for sequential reading by wide path, of any length
// the platform allows; open failures raise with the system's own reason.

#include <windows.h>

#include <cstdint>
#include <string>

namespace Velotra::Mark
{

class CVqxInputFile
{
public:
    explicit CVqxInputFile(const std::wstring& path);
    ~CVqxInputFile();
    CVqxInputFile(const CVqxInputFile&) = delete;
    CVqxInputFile& operator=(const CVqxInputFile&) = delete;

    HANDLE Handle() const { return m_handle; }
    std::uint64_t Size() const { return m_size; }
    // Reads up to size bytes from the current position; fewer only at the
    // end of the file. Raises on failure.
    DWORD Read(void* buffer, DWORD size);
    // Moves the position to offset bytes from the start. Raises on failure.
    void Seek(std::uint64_t offset);

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::uint64_t m_size = 0;
};

} // namespace Velotra::Mark
