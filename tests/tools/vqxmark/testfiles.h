#pragma once
// Files for the tool's tests: a scratch folder per test, and reading and
// writing whole files.

#include "wavbytes.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VqxMarkTest
{

// A fresh folder under the temporary folder, removed with its files.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

void WriteBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes);
// A file of size bytes of zeros, made at once (the file system keeps it sparse).
void WriteZeros(const std::wstring& path, std::uint64_t size);
std::vector<std::uint8_t> ReadBytes(const std::wstring& path);

} // namespace VqxMarkTest
