// regsvr32 and regsvr32 /u of the built modules in a prefix of this test's
// own, and what clients then find: the COM server keys, the filter mapper's
// entry with its pins, and the entry in the framework's category; and
// regsvr32 /u of what is already gone, in part or in whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "categoryentries.h"
#include "vqxinterfaces.h"
#include "uniqueresource.h"

using Microsoft::WRL::ComPtr;

namespace
{

std::wstring ModulePath(LPCWSTR dll = L"VqxChangeDetection.dll")
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + dll;
}

// regsvr32's exit code, or -1 when it could not be run.
long RunRegsvr32(const std::wstring& arguments, LPCWSTR dll = L"VqxChangeDetection.dll")
{
    std::wstring command = L"regsvr32.exe /s " + arguments + L" \"" + ModulePath(dll) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    const Velotra::UniqueHandle thread(process.hThread);
    const Velotra::UniqueHandle processHandle(process.hProcess);
    WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(processHandle.Get(), &code);
    return static_cast<long>(code);
}

std::optional<std::wstring> ReadRegistryString(const std::wstring& key, LPCWSTR name)
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

bool KeyExists(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// The filters the mapper offers for an input and an output of these types,
// of at least that merit (by default "do not use" included).
std::vector<std::wstring> MatchingFilters(const GUID& major, const GUID& minor, DWORD minimumMerit = MERIT_DO_NOT_USE)
{
    std::vector<std::wstring> found;
    ComPtr<IFilterMapper2> mapper;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)));
    if (!mapper)
        return found;
    const GUID types[2] = {major, minor};
    ComPtr<IEnumMoniker> monikers;
    if (FAILED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, minimumMerit, TRUE, 1, types, nullptr, nullptr, FALSE,
                                           TRUE, 1, types, nullptr, nullptr)) ||
        !monikers)
        return found;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        ComPtr<IPropertyBag> properties;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&properties))))
            continue;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(properties->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR)
            found.push_back(value.bstrVal);
        VariantClear(&value);
    }
    return found;
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item)
{
    for (const auto& entry : list)
        if (entry == item)
            return true;
    return false;
}

class ModuleRegistration : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }
};

// Both filters of the module, entered and removed by one regsvr32 each.
TEST_F(ModuleRegistration, Regsvr32EntersTheFiltersEverywhereAndRegsvr32UnRemovesThem)
{
    struct ModuleFilter
    {
        CLSID clsid;
        LPCWSTR name;
        LPCWSTR shortName;
    };
    const ModuleFilter filters[] = {
        {CLSID_VqxChangeDetection, L"Velotra ChangeDetection", L"ChangeDetection"},
        {CLSID_VqxSignalAdapter, L"Velotra Signal Adapter", L"SignalAdapter"},
    };
    // The mapper finds each filter for each of the three types on both pins.
    const GUID pinTypes[][2] = {
        {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
        {MEDIATYPE_VqxSignal2, MEDIASUBTYPE_VqxSignal},
        {MEDIATYPE_VqxSignal, MEDIASUBTYPE_VqxSignal},
    };

    ASSERT_EQ(0, RunRegsvr32(L""));

    EXPECT_EQ(CategoryDescription(CLSID_VqxTransformFilterCategory), L"Velotra Transform Filter");
    for (const ModuleFilter& filter : filters)
    {
        const std::wstring clsid = GuidText(filter.clsid);
        SCOPED_TRACE(testing::Message() << clsid.c_str());
        const std::wstring key = L"CLSID\\" + clsid;
        EXPECT_EQ(ReadRegistryString(key, nullptr), filter.name);
        const auto server = ReadRegistryString(key + L"\\InprocServer32", nullptr);
        ASSERT_TRUE(server);
        EXPECT_EQ(0, _wcsicmp(server->c_str(), ModulePath().c_str())) << *server;
        EXPECT_EQ(ReadRegistryString(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");

        for (const auto& type : pinTypes)
        {
            EXPECT_TRUE(Contains(MatchingFilters(type[0], type[1]), clsid)) << GuidText(type[0]).c_str();
            // "Do not use": automatic graph building never picks it.
            EXPECT_FALSE(Contains(MatchingFilters(type[0], type[1], MERIT_DO_NOT_USE + 1), clsid));
        }
        EXPECT_FALSE(Contains(MatchingFilters(MEDIATYPE_Video, GUID_NULL), clsid));

        const std::vector<Entry> entries = EntriesOf(CLSID_VqxTransformFilterCategory, filter.clsid);
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(entries[0].friendlyName, filter.name);
        EXPECT_EQ(entries[0].shortName, filter.shortName);

        // A client creates the filter by its class id.
        ComPtr<IBaseFilter> created;
        EXPECT_EQ(S_OK, CoCreateInstance(filter.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created)));
    }
    CoFreeUnusedLibraries();

    ASSERT_EQ(0, RunRegsvr32(L"/u"));

    for (const ModuleFilter& filter : filters)
    {
        const std::wstring clsid = GuidText(filter.clsid);
        SCOPED_TRACE(testing::Message() << clsid.c_str());
        EXPECT_FALSE(KeyExists(L"CLSID\\" + clsid));
        for (const auto& type : pinTypes)
            EXPECT_FALSE(Contains(MatchingFilters(type[0], type[1]), clsid)) << GuidText(type[0]).c_str();
        EXPECT_TRUE(EntriesOf(CLSID_VqxTransformFilterCategory, filter.clsid).empty());
    }
}

// A module's classes and its entries in one of the framework's categories.
struct CategoryEntry
{
    CLSID filter;
    LPCWSTR instance; // the entry's key name: the friendly name
};
struct RegisteredModule
{
    LPCWSTR dll;
    CLSID server; // one class of the module
    CLSID category;
    std::vector<CategoryEntry> entries;
};

std::wstring CategoryKey(const CLSID& category, LPCWSTR instance = nullptr)
{
    std::wstring key = L"CLSID\\" + GuidText(category);
    return instance != nullptr ? key + L"\\Instance\\" + instance : key;
}

// regsvr32 /u of what is already gone (the whole registration, one category
// entry, the whole category) succeeds and removes whatever is left; an entry
// that cannot be deleted is still a failure.
TEST_F(ModuleRegistration, Regsvr32UnSucceedsForWhatIsGoneAndFailsForWhatCannotBeRemoved)
{
    const RegisteredModule modules[] = {
        {L"VqxChangeDetection.dll",
         CLSID_VqxChangeDetection,
         CLSID_VqxTransformFilterCategory,
         {{CLSID_VqxChangeDetection, L"Velotra ChangeDetection"}, {CLSID_VqxSignalAdapter, L"Velotra Signal Adapter"}}},
        {L"VqxComponents.dll",
         CLSID_VqxMemAllocator,
         CLSID_VqxSourceFilterCategory,
         {{CLSID_VqxAudioCapture, L"Velotra Audio Capture"}}},
    };
    for (const RegisteredModule& module : modules)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(module.dll)));
        const auto expectRemoved = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_FALSE(KeyExists(L"CLSID\\" + GuidText(module.server)));
            for (const CategoryEntry& entry : module.entries)
                EXPECT_TRUE(EntriesOf(module.category, entry.filter).empty()) << GuidText(entry.filter).c_str();
        };

        ASSERT_EQ(0, RunRegsvr32(L"", module.dll));
        ASSERT_EQ(0, RunRegsvr32(L"/u", module.dll));
        EXPECT_EQ(0, RunRegsvr32(L"/u", module.dll)) << "unregistered a second time";
        expectRemoved("a second time");

        // A partial install: the first category entry, or the whole category, gone already.
        for (const bool wholeCategory : {false, true})
        {
            ASSERT_EQ(0, RunRegsvr32(L"", module.dll));
            const std::wstring gone =
                CategoryKey(module.category, wholeCategory ? nullptr : module.entries[0].instance);
            ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, gone.c_str()));
            RegDeleteKeyW(HKEY_CLASSES_ROOT, gone.c_str()); // where the tree's deletion kept the key itself
            ASSERT_FALSE(KeyExists(gone));
            EXPECT_EQ(0, RunRegsvr32(L"/u", module.dll)) << testing::PrintToString(gone);
            expectRemoved(wholeCategory ? "without the category" : "without the first entry");
        }

        // An entry that cannot be deleted (a key below it): a failure, until it can.
        ASSERT_EQ(0, RunRegsvr32(L"", module.dll));
        const std::wstring blocker = CategoryKey(module.category, module.entries[0].instance) + L"\\Blocker";
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, blocker.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &key, nullptr));
        RegCloseKey(key);
        EXPECT_NE(0, RunRegsvr32(L"/u", module.dll));
        EXPECT_EQ(1u, EntriesOf(module.category, module.entries[0].filter).size());
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, blocker.c_str()));
        EXPECT_EQ(0, RunRegsvr32(L"/u", module.dll));
        expectRemoved("the blocker removed");
    }
}

} // namespace
