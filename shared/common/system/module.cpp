#include "system/module.h"

#include "critsec.h"
#include "diagnostics/threadlasterror.h"
#include "diagnostics/veloraise.h"
#include "system/language.h"
#include "system/library.h"
#include "text/stringresource.h"

#include <shlwapi.h>
#include <tlhelp32.h>

namespace
{

class SnapshotHandle
{
public:
    explicit SnapshotHandle(HANDLE handle) : m_handle(handle) {}
    ~SnapshotHandle()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_handle);
        }
    }
    SnapshotHandle(const SnapshotHandle&) = delete;
    SnapshotHandle& operator=(const SnapshotHandle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

Velotra::ModuleList GetCurrentModuleHandles()
{
    HANDLE snapshot = nullptr;
    DWORD lastError = 0;
    do
    {
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
        lastError = GetLastError();
    } while (snapshot == INVALID_HANDLE_VALUE && lastError == ERROR_BAD_LENGTH);
    const SnapshotHandle handle(snapshot);
    VELO_CHECK_WIN32(snapshot != nullptr);
    SetLastError(lastError);
    VELO_CHECK_WIN32(snapshot != INVALID_HANDLE_VALUE);

    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    static_assert(sizeof(MODULEENTRY32W) == 1080);
    VELO_CHECK_WIN32(Module32FirstW(snapshot, &entry));
    Velotra::ModuleList modules;
    do
    {
        modules.push_back(entry.hModule);
    } while (Module32NextW(snapshot, &entry));
    return modules;
}

struct ModuleListCache
{
    CCritSec lock;
    Velotra::ModuleList modules;
};

// Created on first use, which the module's ordered static objects make its
// load; modules without them take the first snapshot on first lookup.
ModuleListCache& Cache()
{
    static ModuleListCache cache;
    return cache;
}

// The platform marks a module mapped as data or as image resource by the
// low bits of its handle.
bool IsResourceOnly(HMODULE hModule)
{
    return (reinterpret_cast<ULONG_PTR>(hModule) & 3) != 0;
}

} // namespace

namespace Velotra
{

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
    ModuleList snapshot = GetCurrentModuleHandles(); // no lock held: the snapshot can take long
    CAutoLock lock(&cache.lock); // module-list cache lock: replace the list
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
        std::wstring name = Module::GetModuleFilename(module);
        CompactModulePath(name);
        names.push_back(std::move(name));
    }
    return names;
}

std::wstring LoadStringFromModuleFile(std::uint32_t id, const std::wstring& path)
{
    const CLibrary library(path);
    const LANGID language = LANGIDFROMLCID(NormalizeLanguage(0));
    std::wstring text;
    if (Text::LoadStringFromModule(library.GetHandle(), id, language, text) ||
        Text::LoadStringFromModule(library.GetHandle(), id, 0, text))
    {
        return text;
    }
    return {};
}

namespace Module
{

std::wstring GetModuleFilename(HMODULE hModule)
{
    VELO_CHECK(!IsResourceOnly(hModule));
    std::wstring path(MAX_PATH, L'\0');
    const DWORD count = GetModuleFileNameW(hModule, path.data(), MAX_PATH - 1);
    if (count != 0)
    {
        path.resize(wcsnlen(path.c_str(), path.size()));
        return path;
    }
    CVeloException failure = CVeloException::FromHResult(static_cast<HRESULT>(GetThreadLastError()));
    failure.SetSource(CVeloException::FormatLocation(VELO_HERE));
    failure.WithArgs(Text::FormatPrintf(L"%08X", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hModule))));
    const HRESULT hr = failure.GetHResult();
    if (hr == 0 || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) || hr > 0)
    {
        return {};
    }
    failure.Throw();
}

} // namespace Module

} // namespace Velotra
