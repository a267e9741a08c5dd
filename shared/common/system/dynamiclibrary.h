#pragma once
// Loading a library by path.

#include <windows.h>
#include <string>

namespace Velotra::DynamicLibrary
{

// Loads the library with LoadLibraryExW's flags (with none its
// initialisation runs; a bare name follows the platform's search order).
// Raises message 38021 with the path on failure.
HMODULE Open(const std::wstring& path, DWORD flags = 0);

} // namespace Velotra::DynamicLibrary
