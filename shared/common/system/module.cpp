#include "system/module.h"

#include "diagnostics/threadlasterror.h"
#include "diagnostics/veloraise.h"
#include "text/velotext.h"

#include <vector>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace Velotra::Module
{

namespace
{

// The loader marks a module mapped as a data file or image resource in the
// handle's two low bits.
bool IsResourceOnly(HMODULE hModule)
{
    return (reinterpret_cast<ULONG_PTR>(hModule) & 3) != 0;
}

} // namespace

HMODULE GetOwnModule() noexcept
{
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

std::wstring GetModuleFilename(HMODULE hModule)
{
    VELO_CHECK(!IsResourceOnly(hModule));
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    const DWORD count = GetModuleFileNameW(hModule, buffer.data(), MAX_PATH - 1);
    if (count != 0)
        return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));

    CVeloException error = CVeloException::FromHResult(static_cast<HRESULT>(GetThreadLastError()));
    error.SetSource(CVeloException::FormatLocation(VELO_HERE)).WithArgs(Text::FormatString(L"%08X", hModule));
    // A module that is gone, or no error code at all, is an empty path.
    const HRESULT hr = error.GetHResult();
    if (hr == 0 || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) || hr > 0)
        return std::wstring();
    error.Throw();
}

} // namespace Velotra::Module
