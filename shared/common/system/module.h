#pragma once
// The library's view of the modules loaded into the host process: their
// handles in snapshot order (cached), their paths, and paths shortened for
// messages.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Velotra
{

using ModuleList = std::vector<HMODULE>;

// A copy of the cached module list; a fresh snapshot replaces the cache when
// refresh is set or the cache is still empty. A failed snapshot raises and
// leaves the cache as it was.
ModuleList GetLoadedModules(bool refresh);

// Shortens the path in place to at most 109 characters, keeping the file name.
void CompactModulePath(std::wstring& path);

// The shortened full path of each module, in order.
std::vector<std::wstring> GetModuleNames(const ModuleList& modules);

// The string with that id in the library at the path, in the activated
// language, else in the neutral language, else empty. The library is loaded
// for the lookup and freed again; only a failed load raises. An empty path
// looks in the process's executable.
std::wstring LoadStringFromModuleFile(std::uint32_t id, const std::wstring& path);

namespace Module
{

// The module's full path; empty for a module that is no longer loaded. A
// handle of a module mapped as data or image resource raises.
std::wstring GetModuleFilename(HMODULE hModule);

} // namespace Module

} // namespace Velotra
