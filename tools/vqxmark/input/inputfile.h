#pragma once
// An input file opened for sequential reading by wide path, of any length
// the platform allows; open failures raise with the system's own reason.
// The path "-" is standard input, which cannot seek: its header's bytes are
// kept so that it can be read again, and its size is unknown.

#include <windows.h>

#include <cstdint>
#include <string>

namespace Velotra::Mark
{

class CVqxInputFile
{
public:
    // The size of an input that cannot tell it: beyond any file.
    static constexpr std::uint64_t kUnknownSize = std::uint64_t{1} << 62;

    explicit CVqxInputFile(const std::wstring& path);
    ~CVqxInputFile();
    CVqxInputFile(const CVqxInputFile&) = delete;
    CVqxInputFile& operator=(const CVqxInputFile&) = delete;

    // The file's handle; INVALID_HANDLE_VALUE for standard input.
    HANDLE Handle() const { return m_handle; }
    std::uint64_t Size() const { return m_size; }
    // False for standard input: Size is kUnknownSize, and Seek goes only
    // within its header or forward.
    bool Seekable() const { return m_seekable; }
    // Reads up to size bytes from the current position; fewer only at the
    // end of the file. Raises on failure.
    DWORD Read(void* buffer, DWORD size);
    // Moves the position to offset bytes from the start. Raises on failure.
    void Seek(std::uint64_t offset);
    // The header has been read: what follows streams by without being kept.
    void BeginData() { m_keep = false; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::uint64_t m_size = 0;
    bool m_seekable = true;
    bool m_keep = true;
    std::uint64_t m_position = 0; // standard input: the next byte's offset
};

} // namespace Velotra::Mark
