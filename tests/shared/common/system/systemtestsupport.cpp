/*
 * Gives the system tests their surroundings: paths derived from the running program's own
 * location, registry values written and removed with direct Win32 calls, and wrappers that run a
 * callable to capture its exception or to keep it on a fresh thread. A registry handle opened here
 * is closed in the same call, so the helpers share no state.
 */
#include "systemtestsupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace SystemTest
{

std::wstring BinDirectory()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path);
    // The cut keeps the trailing backslash, so StringDll can append directly; without a separator,
    // npos + 1 wraps to 0 and the result is empty.
    return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

std::wstring StringDll(const std::wstring& relativePath)
{
    return BinDirectory() + L"stringdlls\\" + relativePath;
}

void SetRegistryValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                      DWORD size)
{
    HKEY handle = nullptr;
    // A failed assertion leaves only this function, so nothing is written through a null handle,
    // but the calling test runs on.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(handle);
}

void SetRegistryDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value)
{
    SetRegistryValue(root, key, name, REG_DWORD, &value, sizeof(value));
}

void DeleteRegistryTree(HKEY root, const std::wstring& key)
{
    const LSTATUS rc = RegDeleteTreeW(root, key.c_str());
    if (rc == ERROR_SUCCESS)
    {
        RegDeleteKeyW(root, key.c_str());
    }
}

bool RegistryKeyExists(HKEY root, const std::wstring& key, REGSAM view)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS)
    {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

Velotra::CVeloException CatchVelo(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const Velotra::CVeloException& exception)
    {
        return exception;
    }
    ADD_FAILURE() << "no CVeloException was raised";
    return Velotra::CVeloException::FromText(L"nothing raised");
}

void OnNewThread(const std::function<void()>& call)
{
    std::thread(call).join();
}

} // namespace SystemTest
