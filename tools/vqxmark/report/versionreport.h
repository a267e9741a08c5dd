#pragma once
// What --version prints: the tool's version, and for each of the two DLLs
// the copy that is registered, its version, and whether it is the tool's.

#include <string>

namespace Velotra::Mark
{

// "vqxmark 1.0.1\n" and a line per DLL: "VqxChangeDetection.dll 1.0.1: C:\...\VqxChangeDetection.dll\n",
// "... not registered ...", or "... differs from vqxmark's ...".
std::wstring VersionText(const std::wstring& toolVersion);

} // namespace Velotra::Mark
