#pragma once
// CLibrary: owns one loaded library and frees it on destruction.

#include <windows.h>
#include <string>

class CLibrary
{
public:
    // An empty path loads nothing and leaves the handle null. The flags are
    // LoadLibraryExW's (none: loaded as code, its initialisation runs).
    explicit CLibrary(const std::wstring& path, DWORD flags = 0);
    ~CLibrary();
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    HMODULE Handle() const noexcept { return m_hModule; }
    const std::wstring& Path() const noexcept { return m_path; }

private:
    std::wstring m_path;
    HMODULE m_hModule;
    bool m_owns;
};

// The string resource with that id in the library at the path, in the
// activated language, else in the neutral language; empty when the library
// holds neither. The library is loaded as a data file, so none of its code
// runs. A failed load raises. An empty path looks in the process's
// executable.
std::wstring LoadStringFromModuleFile(UINT id, const std::wstring& path);
