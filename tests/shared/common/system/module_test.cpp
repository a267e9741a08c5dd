// The module list, module paths and module-file strings.
#include "system/library.h"
#include "system/module.h"
#include "systemtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using SystemTest::CatchVelo;
using SystemTest::StringDll;

namespace
{

bool Contains(const Velotra::Module::ModuleList& modules, HMODULE module)
{
    return std::find(modules.begin(), modules.end(), module) != modules.end();
}

// A copy of a fixture DLL at a path of the given length.
std::wstring CopyToLongPath(const std::wstring& source, std::size_t length)
{
    // GetTempPathW ends its result with a backslash, so the directory name is appended directly.
    // The requested length has to leave room for this start, the file name and at least one more
    // directory.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"vqxlong";
    CreateDirectoryW(path.c_str(), nullptr);
    const std::wstring file = L"\\vqxlongpath.dll";
    // Each pass adds 31 characters, a backslash and 30 letters, and stops once at most 40 are left
    // for the last directory and the 16 of the file part. From a start of 40 with length 200 the
    // path grows to 71, 102, 133 and 164; then 19 letters fill the rest: 164 + 1 + 19 + 16 = 200.
    while (path.size() + file.size() + 40 < length)
    {
        path += L"\\" + std::wstring(30, L'd');
        // CreateDirectoryW makes one level only, so each level is created as it is added. Results
        // are ignored: a directory left by an earlier run serves as well, and a real failure shows
        // when the caller loads the copy.
        CreateDirectoryW(path.c_str(), nullptr);
    }
    path += L"\\" + std::wstring(length - path.size() - file.size() - 1, L'e');
    CreateDirectoryW(path.c_str(), nullptr);
    path += file;
    CopyFileW(source.c_str(), path.c_str(), FALSE);
    return path;
}

} // namespace

TEST(Modules, TheCachedListStaysUntilRefreshed)
{
    const Velotra::Module::ModuleList before = Velotra::Module::GetLoadedModules(true);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(GetModuleHandleW(nullptr), before.front()) << "the executable comes first";

    const HMODULE extra = LoadLibraryW(StringDll(L"vqxstringsextra.dll").c_str());
    ASSERT_NE(nullptr, extra);
    // The list from before the load is held as a copy, so this compares the cache with its earlier
    // content and not with itself.
    EXPECT_EQ(before, Velotra::Module::GetLoadedModules(false));
    const Velotra::Module::ModuleList refreshed = Velotra::Module::GetLoadedModules(true);
    EXPECT_TRUE(Contains(refreshed, extra));
    EXPECT_EQ(refreshed, Velotra::Module::GetLoadedModules(false)) << "the refresh replaced the cache";
    FreeLibrary(extra);
}

TEST(Modules, FileNamesOfLoadedFreedAndDataModules)
{
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    EXPECT_EQ(own, Velotra::Module::GetModuleFilename(GetModuleHandleW(nullptr)));

    const std::wstring path = StringDll(L"vqxstringsextra.dll");
    const HMODULE freed = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, freed);
    EXPECT_EQ(path, Velotra::Module::GetModuleFilename(freed));
    FreeLibrary(freed);
    // The handle is used here only as a number. Nothing is loaded between the free and this call,
    // so its address belongs to no module.
    EXPECT_EQ(L"", Velotra::Module::GetModuleFilename(freed)) << "a freed module has no path and raises nothing";

    const HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, data);
    // Windows marks a handle mapped as data or as an image resource in its two lowest bits, while
    // a normally loaded module has both clear. The raise below depends on that mark.
    ASSERT_NE(0u, reinterpret_cast<ULONG_PTR>(data) & 3);
    const auto error = CatchVelo([&] { Velotra::Module::GetModuleFilename(data); });
    EXPECT_EQ(VELO_E_INTERNAL, error.GetHResult());
    EXPECT_NE(std::wstring::npos, error.GetDescription(false).find(L"'!IsResourceOnly(hModule)'"));
    EXPECT_NE(std::wstring::npos, error.GetSource().find(L"Function: 'Velotra::Module::GetModuleFilename()'"));
    FreeLibrary(data);
}

TEST(Modules, LongPathsAreCutAndCompacted)
{
    const std::wstring path = CopyToLongPath(StringDll(L"vqxstringsextra.dll"), 200);
    ASSERT_EQ(200u, path.size());
    const HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module) << GetLastError();

    // The names come back in the order of the handles given, so index 1 is the long path.
    const std::vector<std::wstring> names = Velotra::Module::GetModuleNames({GetModuleHandleW(nullptr), module});
    ASSERT_EQ(2u, names.size());
    EXPECT_LE(names[1].size(), 109u);
    EXPECT_TRUE(names[1].ends_with(L"\\vqxlongpath.dll")) << names[1];
    EXPECT_NE(std::wstring::npos, names[1].find(L"...")) << names[1];

    const std::wstring longer = CopyToLongPath(StringDll(L"vqxstringsextra.dll"), 300);
    ASSERT_EQ(300u, longer.size());
    // This copy has the same file name as the one loaded above, but the full paths differ, so it
    // becomes a module of its own.
    const HMODULE cut = LoadLibraryW(longer.c_str());
    ASSERT_NE(nullptr, cut) << GetLastError();
    // A path that is too long is cut without an error: 258 of the 300 characters remain, and the
    // file name at the end is lost.
    EXPECT_EQ(longer.substr(0, 258), Velotra::Module::GetModuleFilename(cut));
    FreeLibrary(cut);

    std::wstring shortPath = L"C:\\short\\name.dll";
    // The path is changed in place; one this short must come through untouched.
    Velotra::Module::CompactModulePath(shortPath);
    EXPECT_EQ(L"C:\\short\\name.dll", shortPath);
    FreeLibrary(module);
}

TEST(Modules, StringsFromModuleFiles)
{
    const std::wstring b = StringDll(L"vqxstringsb.dll");
    EXPECT_EQ(L"B-English-3004", LoadStringFromModuleFile(3004, b));
    EXPECT_EQ(L"B-Neutral-3401", LoadStringFromModuleFile(3401, b)) << "the neutral table serves too";
    EXPECT_EQ(L"", LoadStringFromModuleFile(3999, b));
    EXPECT_EQ(L"Own-English-2001", LoadStringFromModuleFile(2001, L"")) << "no path: the executable";

    // This load holds one reference. If the lookup freed more than it loaded, the handle check
    // after it would get null; if it kept its load, the module would still be there after
    // FreeLibrary.
    const HMODULE extra = LoadLibraryW(StringDll(L"vqxstringsextra.dll").c_str());
    LoadStringFromModuleFile(3501, StringDll(L"vqxstringsextra.dll"));
    EXPECT_EQ(extra, GetModuleHandleW(StringDll(L"vqxstringsextra.dll").c_str())) << "the lookup's own load is freed";
    FreeLibrary(extra);
    EXPECT_EQ(nullptr, GetModuleHandleW(StringDll(L"vqxstringsextra.dll").c_str()));

    // The load failure's message 38021 lies in no module here, so its lookup fails in its place.
    const auto error = CatchVelo([] { LoadStringFromModuleFile(1, L"Z:\\no\\such\\library.dll"); });
    EXPECT_NE(std::wstring::npos, error.GetDescription(false).find(L"Resource string 38021 not found"))
        << error.GetDescription(false);
}

TEST(Library, AnEmptyPathLoadsNothing)
{
    // The constructor must not raise either, since an exception would end the test before the
    // handle is read.
    const CLibrary library(L"");
    EXPECT_EQ(nullptr, library.Handle());
}
