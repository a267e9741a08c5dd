#pragma once
// The modules of the host process: their handles in snapshot order (cached),
// their paths, and paths shortened for messages.

#include <windows.h>

#include <string>
#include <vector>

namespace Velotra::Module
{

using ModuleList = std::vector<HMODULE>;

// The module (DLL or executable) that holds this library's code.
HMODULE GetOwnModule() noexcept;

// The module's full path (at most 258 characters); empty for a module that
// is no longer loaded. Raises for a handle of a module mapped only as data.
std::wstring GetModuleFilename(HMODULE hModule);

// A copy of the cached module list; a fresh snapshot replaces the cache when
// refresh is set or the cache is still empty. A failed snapshot raises and
// leaves the cache as it was.
ModuleList GetLoadedModules(bool refresh);

// Shortens the path in place to at most 109 characters, keeping the file name.
void CompactModulePath(std::wstring& path);

// The shortened full path of each module, in order.
std::vector<std::wstring> GetModuleNames(const ModuleList& modules);

} // namespace Velotra::Module
