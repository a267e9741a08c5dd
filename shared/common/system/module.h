#pragma once
// The modules of the host process.

#include <windows.h>
#include <string>

namespace Velotra::Module
{

// The module (DLL or executable) that holds this library's code.
HMODULE GetOwnModule() noexcept;

// The module's full path (at most 258 characters); empty for a module that
// is no longer loaded. Raises for a handle of a module mapped only as data.
std::wstring GetModuleFilename(HMODULE hModule);

} // namespace Velotra::Module
