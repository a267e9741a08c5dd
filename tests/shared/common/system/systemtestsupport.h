#pragma once
// Helpers of the system tests: registry settings written with the plain
// Win32 calls, the fixture DLLs' paths, and the look of a raised exception.

#include "diagnostics/veloexception.h"

#include <windows.h>

#include <functional>
#include <string>

namespace SystemTest
{

// Folder of the test program (the build's bin folder).
std::wstring BinDirectory();
// Path of a fixture DLL below bin/stringdlls.
std::wstring StringDll(const std::wstring& relativePath);

void SetRegistryValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                      DWORD size);
void SetRegistryDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
void DeleteRegistryTree(HKEY root, const std::wstring& key);
bool RegistryKeyExists(HKEY root, const std::wstring& key, REGSAM view = 0);

// Runs the call, which must raise a CVeloException, and hands it back.
Velotra::CVeloException CatchVelo(const std::function<void()>& call);

// Runs the call on a thread of its own and waits for it.
void OnNewThread(const std::function<void()>& call);

} // namespace SystemTest
