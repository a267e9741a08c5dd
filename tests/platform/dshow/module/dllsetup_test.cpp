// Module registration of a kit module in the real registry and filter
// mapper: regsvr32 round trip, server keys, setup data, COM scope.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include <wrl/client.h>

#include <streams.h>

#include "moduleexport.h"
#include "testmodule.h"
#include "uniqueresource.h"

using Microsoft::WRL::ComPtr;

namespace
{
// Returns a path relative to HKEY_CLASSES_ROOT. The braced GUID text takes 38 characters and a
// terminator, 39 in all, which fits the buffer of 40.
std::wstring ClassKey(REFCLSID clsid, const wchar_t* subkey = nullptr)
{
    WCHAR text[40] = {};
    StringFromGUID2(clsid, text, ARRAYSIZE(text));
    std::wstring path = std::wstring(L"CLSID\\") + text;
    if (subkey != nullptr)
        path += std::wstring(L"\\") + subkey;
    return path;
}

// A null name reads the key's default value. A missing key or value, a type other than REG_SZ and
// a string too long for the buffer all give nullopt. The size passed in is in bytes, not
// characters.
std::optional<std::wstring> ReadString(const std::wstring& path, const wchar_t* name)
{
    WCHAR value[1024] = {};
    DWORD cb = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &cb) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

bool KeyExists(const std::wstring& path)
{
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hkey);
    return true;
}

std::wstring ModulePath()
{
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    dir.resize(dir.find_last_of(L'\\') + 1);
    return dir + kKitTestModule;
}

// Returns the exit code of regsvr32, where 0 is success. The /s switch suppresses its message
// boxes, which would otherwise hold up the wait, and the quotes keep a path with spaces in one
// piece. CreateProcessW may write to the command line, hence the mutable buffer.
DWORD Regsvr32(const std::wstring& options)
{
    std::wstring command = L"regsvr32.exe /s " + options + L" \"" + ModulePath() + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    // The caller owns both handles from CreateProcessW. The thread handle is not used further, but
    // it has to be closed too.
    const Velotra::UniqueHandle thread(pi.hThread);
    const Velotra::UniqueHandle process(pi.hProcess);
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    return code;
}

// Entries of the DirectShow filter category with the test filter's class id.
int ListedTestFilters(std::wstring* friendlyName = nullptr)
{
    ComPtr<ICreateDevEnum> devEnum;
    // Returns -1 here so that a missing device enumerator is not mistaken for an empty list.
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum))))
        return -1;
    ComPtr<IEnumMoniker> monikers;
    // Compared with S_OK because an empty category gives S_FALSE, a success code that comes
    // without an enumerator.
    if (devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0) != S_OK)
        return 0;
    WCHAR wanted[40] = {};
    StringFromGUID2(CLSID_KitTestFilter, wanted, ARRAYSIZE(wanted));
    int found = 0;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))))
            continue;
        VARIANT clsid;
        VariantInit(&clsid);
        // The type is checked before bstrVal is read, and case is ignored because both sides are
        // GUID text. If several entries match, friendlyName ends up with the name of the last one.
        if (SUCCEEDED(bag->Read(L"CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR &&
            _wcsicmp(clsid.bstrVal, wanted) == 0)
        {
            ++found;
            VARIANT name;
            VariantInit(&name);
            if (friendlyName != nullptr && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
                *friendlyName = name.bstrVal;
            // Frees the string if one was read; a variant that is still empty can be cleared as
            // well.
            VariantClear(&name);
        }
        VariantClear(&clsid);
    }
    return found;
}

// ListedTestFilters creates COM objects on the test's thread, so COM has to be initialised there.
// The registrations themselves run in a separate regsvr32 process.
class RegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};
} // namespace

TEST_F(RegistrationTest, Regsvr32RoundTripWritesAndRemovesServersAndSetupData)
{
    // A server key left by an earlier installation, with a stale value.
    HKEY stale = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKey(CLSID_KitTestFilter, L"InprocServer32").c_str(), 0, nullptr,
                              0, KEY_WRITE, nullptr, &stale, nullptr),
              ERROR_SUCCESS);
    const wchar_t oldValue[] = L"old";
    RegSetValueExW(stale, L"Stale", 0, REG_SZ, reinterpret_cast<const BYTE*>(oldValue), sizeof(oldValue));
    // Registration has to treat the two values differently: this one is replaced by "Both", while
    // "Stale" has to disappear. The byte count includes the terminator.
    RegSetValueExW(stale, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(oldValue), sizeof(oldValue));
    RegCloseKey(stale);

    ASSERT_EQ(Regsvr32(L""), 0u);
    struct Server
    {
        CLSID clsid;
        const wchar_t* name;
    };
    for (const Server& server :
         {Server{CLSID_KitTestFilter, kKitTestFilterName}, Server{CLSID_KitTestPlain, kKitTestPlainName}})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(server.name)));
        EXPECT_EQ(ReadString(ClassKey(server.clsid), nullptr), std::wstring(server.name));
        const auto path = ReadString(ClassKey(server.clsid, L"InprocServer32"), nullptr);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(_wcsicmp(path->c_str(), ModulePath().c_str()), 0) << testing::PrintToString(*path);
        EXPECT_EQ(ReadString(ClassKey(server.clsid, L"InprocServer32"), L"ThreadingModel"), std::wstring(L"Both"));
    }
    // Overwriting the known values would leave this one behind, so its absence shows that the old
    // contents of the key were removed.
    EXPECT_EQ(ReadString(ClassKey(CLSID_KitTestFilter, L"InprocServer32"), L"Stale"), std::nullopt);

    std::wstring friendlyName;
    EXPECT_EQ(ListedTestFilters(&friendlyName), 1);
    EXPECT_EQ(friendlyName, kKitTestFilterName);

    // Registering again replaces the mapper entry instead of adding one.
    ASSERT_EQ(Regsvr32(L""), 0u);
    EXPECT_EQ(ListedTestFilters(), 1);

    ASSERT_EQ(Regsvr32(L"/u"), 0u);
    // The whole class key has to go, not just InprocServer32 below it, and the filter mapper entry
    // with it.
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_KitTestFilter)));
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_KitTestPlain)));
    EXPECT_EQ(ListedTestFilters(), 0);

    // Nothing left to remove still counts as success.
    EXPECT_EQ(Regsvr32(L"/u"), 0u);
}

// Calls the exports directly, without the fixture and regsvr32, because the state under test
// belongs to the calling thread. Each half uses a new thread, and join completes before the
// results are read.
TEST(RegistrationComScope, RegistrationLeavesTheCallersApartmentAsItFoundIt)
{
    HMODULE module = LoadLibraryW(kKitTestModule);
    ASSERT_NE(module, nullptr);
    using PFN_Register = HRESULT(STDAPICALLTYPE*)();
    auto registerServer = ModuleExport<PFN_Register>(module, "DllRegisterServer");
    auto unregisterServer = ModuleExport<PFN_Register>(module, "DllUnregisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);

    // A thread without COM: registration initialises it and uninitialises it again.
    HRESULT registered = E_FAIL, unregistered = E_FAIL, afterwards = E_FAIL;
    std::thread([&] {
        registered = registerServer();
        unregistered = unregisterServer();
        // Used as a probe: S_OK means COM was not initialised on this thread, S_FALSE that it
        // already was, in the same mode. S_FALSE also has to be balanced, which is why the check
        // below is SUCCEEDED.
        afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(afterwards))
            CoUninitialize();
    }).join();
    EXPECT_EQ(registered, S_OK);
    EXPECT_EQ(unregistered, S_OK);
    EXPECT_EQ(afterwards, S_OK) << "COM was left initialised";

    // A thread already in the multithreaded apartment keeps it.
    std::thread([&] {
        // If this fails, afterwards keeps the S_OK from the first thread and the S_FALSE check
        // below reports it.
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return;
        registered = registerServer();
        unregistered = unregisterServer();
        // This time S_FALSE is the wanted answer; S_OK would mean that registration had undone the
        // thread's own initialisation.
        afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(afterwards))
            CoUninitialize();
        // Balances the thread's own CoInitializeEx; the call above balanced only the probe.
        CoUninitialize();
    }).join();
    EXPECT_EQ(registered, S_OK);
    EXPECT_EQ(unregistered, S_OK);
    EXPECT_EQ(afterwards, S_FALSE) << "the thread left the multithreaded apartment";

    // Both threads have been joined, so none is still running code from the module.
    FreeLibrary(module);
}
