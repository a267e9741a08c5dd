#include "system/module.h"

#include "critsec.h"
#include "diagnostics/threadlasterror.h"
#include "diagnostics/veloraise.h"
#include "text/velotext.h"

#include <shlwapi.h>
#include <tlhelp32.h>

#include <vector>

extern "C" IMAGE_DOS_HEADER __ImageBase; // NOLINT(bugprone-reserved-identifier): the linker's name for this image

namespace
{

class SnapshotHandle
{
public:
    explicit SnapshotHandle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~SnapshotHandle()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_handle);
        }
    }
    SnapshotHandle(const SnapshotHandle&) = delete;
    SnapshotHandle& operator=(const SnapshotHandle&) = delete;

private:
    HANDLE m_handle;
};

Velotra::Module::ModuleList GetCurrentModuleHandles()
{
    HANDLE snapshot = nullptr;
    DWORD lastError = 0;
    do
    {
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
        lastError = GetLastError();
    } while (snapshot == INVALID_HANDLE_VALUE && lastError == ERROR_BAD_LENGTH);
    const SnapshotHandle closer(snapshot);
    VELO_CHECK_WIN32(snapshot != nullptr);
    SetLastError(lastError);
    VELO_CHECK_WIN32(snapshot != INVALID_HANDLE_VALUE);

    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    static_assert(sizeof(MODULEENTRY32W) == 1080);
    VELO_CHECK_WIN32(Module32FirstW(snapshot, &entry));
    Velotra::Module::ModuleList modules;
    do
    {
        modules.push_back(entry.hModule);
    } while (Module32NextW(snapshot, &entry));
    return modules;
}

struct ModuleListCache
{
    CCritSec lock;
    Velotra::Module::ModuleList modules;
};

// Created on first use: by the module's ordered static objects at load
// (system/staticinit.h), else by the first lookup.
ModuleListCache& Cache()
{
    static ModuleListCache cache;
    return cache;
}

// The loader marks a module mapped as a data file or image resource in the
// handle's two low bits.
bool IsResourceOnly(HMODULE hModule)
{
    return (reinterpret_cast<ULONG_PTR>(hModule) & 3) != 0;
}

} // namespace

namespace Velotra::Module
{

HMODULE GetOwnModule() noexcept
{
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

std::wstring GetModuleFilename(HMODULE hModule)
{
    VELO_CHECK(!IsResourceOnly(hModule));
    constexpr DWORD room = MAX_PATH - 1;
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    const DWORD count = GetModuleFileNameW(hModule, buffer.data(), room);
    if (count != 0)
    {
        // A path that fills the room is cut to leave its terminator inside
        // it, whichever way the platform truncates.
        const std::size_t length = wcsnlen(buffer.data(), buffer.size());
        return std::wstring(buffer.data(), length < room ? length : room - 1);
    }

    CVeloException error = CVeloException::FromHResult(static_cast<HRESULT>(GetThreadLastError()));
    error.SetSource(CVeloException::FormatLocation(VELO_HERE)).WithArgs(Text::FormatString(L"%08X", hModule));
    // A module that is gone, or no error code at all, is an empty path.
    const HRESULT hr = error.GetHResult();
    if (hr == 0 || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) || hr > 0)
        return std::wstring();
    error.Throw();
}

ModuleList GetLoadedModules(bool refresh)
{
    ModuleListCache& cache = Cache();
    {
        CAutoLock lock(&cache.lock); // module-list cache lock: copy of the cached list
        if (!refresh && !cache.modules.empty())
        {
            return cache.modules;
        }
    }
    ModuleList snapshot = GetCurrentModuleHandles(); // no lock held: a snapshot takes long
    CAutoLock lock(&cache.lock);                     // module-list cache lock: replace the list
    cache.modules = std::move(snapshot);
    return cache.modules;
}

void CompactModulePath(std::wstring& path)
{
    wchar_t compact[MAX_PATH] = {};
    if (PathCompactPathExW(compact, path.c_str(), 110, 0))
    {
        path = compact;
    }
}

std::vector<std::wstring> GetModuleNames(const ModuleList& modules)
{
    std::vector<std::wstring> names;
    names.reserve(modules.size());
    for (const HMODULE module : modules)
    {
        std::wstring name = GetModuleFilename(module);
        CompactModulePath(name);
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace Velotra::Module
