#include "input/wavwriter.h"

#include "console/usertext.h"
#include "diagnostics/veloraise.h"

#include <cstring>
#include <vector>

namespace Velotra::Mark
{
namespace
{

void Append(std::vector<BYTE>& out, const void* data, std::size_t size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    out.insert(out.end(), p, p + size);
}

void AppendDword(std::vector<BYTE>& out, DWORD value)
{
    Append(out, &value, sizeof value);
}

} // namespace

void WriteWavFile(const std::wstring& path, const WAVEFORMATEX& format, std::span<const BYTE> data)
{
    const DWORD formatBytes = 16; // the PCM layout, without cbSize
    const DWORD dataBytes = static_cast<DWORD>(data.size());
    std::vector<BYTE> header;
    Append(header, "RIFF", 4);
    AppendDword(header, 4 + (8 + formatBytes) + (8 + dataBytes + (dataBytes & 1)));
    Append(header, "WAVE", 4);
    Append(header, "fmt ", 4);
    AppendDword(header, formatBytes);
    Append(header, &format, formatBytes);
    Append(header, "data", 4);
    AppendDword(header, dataBytes);

    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        VELO_THROW_ARGS(L"cannot write %1: %2", path, Win32ErrorText(error));
    }
    const BYTE pad = 0;
    DWORD written = 0;
    BOOL ok = WriteFile(file, header.data(), static_cast<DWORD>(header.size()), &written, nullptr);
    ok = ok && WriteFile(file, data.data(), dataBytes, &written, nullptr) && written == dataBytes;
    if (ok && (dataBytes & 1) != 0)
        ok = WriteFile(file, &pad, 1, &written, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok)
    {
        DeleteFileW(path.c_str());
        VELO_THROW_ARGS(L"cannot write %1: %2", path, Win32ErrorText(error));
    }
}

} // namespace Velotra::Mark
