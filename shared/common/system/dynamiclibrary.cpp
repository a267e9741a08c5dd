/*
 * Turns LoadLibraryExW's null result into an exception, so callers receive only non-null handles,
 * which they must free.
 */
#include "system/dynamiclibrary.h"

#include "diagnostics/veloraise.h"

namespace Velotra::DynamicLibrary
{

HMODULE Open(const std::wstring& path, DWORD flags)
{
    HMODULE hModule = LoadLibraryExW(path.c_str(), nullptr, flags);
    if (hModule == nullptr)
        VELO_THROW_ARGS(38021, path);
    return hModule;
}

} // namespace Velotra::DynamicLibrary
