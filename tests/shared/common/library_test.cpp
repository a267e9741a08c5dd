// Loading libraries by path, the owning wrapper, string lookup in a library
// file and module file names.
#include "commontestsupport.h"

#include "system/dynamiclibrary.h"
#include "system/library.h"
#include "system/module.h"

#include <gtest/gtest.h>

namespace
{

// Checks loading by name, the owning CLibrary wrapper, string reads from a library file and module
// file names, all with one fixture DLL. Several checks ask whether that DLL is still in the
// process, so every test must release what it loads; a leftover reference would make a later check
// fail.
const wchar_t kStringDll[] = L"vqxstringdll.dll";

bool IsLoaded(const wchar_t* name)
{
    // GetModuleHandleW adds no reference, so asking does not keep the library loaded.
    return GetModuleHandleW(name) != nullptr;
}

TEST(DynamicLibrary, OpenLoadsOrRaisesMessage38021WithThePath)
{
    HMODULE hModule = Velotra::DynamicLibrary::Open(kStringDll);
    ASSERT_NE(nullptr, hModule);
    EXPECT_EQ(hModule, GetModuleHandleW(kStringDll));
    // Open leaves the handle with the caller, who has to free it.
    FreeLibrary(hModule);

    // While no module of this process holds message 38021, building it
    // raises the lookup's not-found error naming the id.
    const auto notFound = VqxTest::Raised([] { Velotra::DynamicLibrary::Open(L"no-such-library.dll"); });
    ASSERT_TRUE(notFound);
    EXPECT_EQ(VELO_E_INTERNAL, notFound->GetHResult());
    // A position of 0 means the text starts this way; the locale that follows is left open.
    EXPECT_EQ(0u, notFound->GetDescription(false).find(L"Resource string 38021 not found for locale '"))
        << notFound->GetDescription(false);
    EXPECT_EQ(VqxTest::FunctionLine(L"Velotra::Text::LoadStringResource"), VqxTest::FirstLine(notFound->GetSource()));

    // A host module that holds it supplies the text.
    HMODULE messages = LoadLibraryW(L"vqxmessagedll.dll");
    ASSERT_NE(nullptr, messages);
    const auto e = VqxTest::Raised([] { Velotra::DynamicLibrary::Open(L"no-such-library.dll"); });
    // Freed before the assertions, because a failing ASSERT returns at once and would leave the
    // module loaded for later tests.
    FreeLibrary(messages);
    ASSERT_TRUE(e);
    // The code is the message id: 38021 is 0x9485, under facility 0x43.
    EXPECT_EQ(static_cast<HRESULT>(0x80439485), e->GetHResult());
    EXPECT_EQ(L"The library 'no-such-library.dll' cannot be loaded.", e->GetDescription(false));
    EXPECT_EQ(VqxTest::FunctionLine(L"Velotra::DynamicLibrary::Open"), VqxTest::FirstLine(e->GetSource()));
    EXPECT_NE(std::wstring::npos, e->GetFullText().find(L"\nArg1: 'no-such-library.dll'"));
}

TEST(Library, HoldsTheLibraryForItsLifetime)
{
    {
        const CLibrary library(kStringDll);
        EXPECT_NE(nullptr, library.Handle());
        EXPECT_TRUE(IsLoaded(kStringDll));
    }
    // The inner block has ended the wrapper's life, so the library must be gone.
    EXPECT_FALSE(IsLoaded(kStringDll));
    // An empty name gives a null handle and does not raise.
    const CLibrary none(L"");
    EXPECT_EQ(nullptr, none.Handle());
}

TEST(Library, LoadStringFromModuleFileReadsTheNeutralTable)
{
    // String tables are stored in blocks of 16, so 17 lies in the second block and 65535 in the
    // last. Ids without a string give an empty text, and the line break of 4000 is kept.
    const std::pair<UINT, const wchar_t*> cases[] = {
        {1, L"Neutral one"}, {17, L"Neutral seventeen"},
        {65535, L"Last id"}, {4000, L"Message with a line break\r\n"},
        {19, L""},           {2, L""},
        {16, L""},           {0, L""},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(text, LoadStringFromModuleFile(id, kStringDll)) << id;
    EXPECT_FALSE(IsLoaded(kStringDll));
    // A missing file raises, unlike a missing string.
    EXPECT_TRUE(VqxTest::Raised([] { LoadStringFromModuleFile(1, L"no-such-library.dll"); }));
}

TEST(Module, GetModuleFilename)
{
    const std::wstring own = Velotra::Module::GetModuleFilename(Velotra::Module::GetOwnModule());
    EXPECT_EQ(L"common_tests.exe", own.substr(own.rfind(L'\\') + 1));

    // A library mapped as a data file is not a regular loaded module, and the function refuses
    // such a handle.
    HMODULE dataFile = LoadLibraryExW(kStringDll, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, dataFile);
    const auto e = VqxTest::Raised([&] { Velotra::Module::GetModuleFilename(dataFile); });
    FreeLibrary(dataFile);
    ASSERT_TRUE(e);
    EXPECT_EQ(L"This condition is false:\n\n   '!IsResourceOnly(hModule)'", e->GetDescription(false));
    EXPECT_EQ(VqxTest::FunctionLine(L"Velotra::Module::GetModuleFilename"), VqxTest::FirstLine(e->GetSource()));

    // After FreeLibrary the handle is stale, provided nothing else holds the DLL; the answer is
    // then an empty name and not an error.
    HMODULE freed = LoadLibraryW(kStringDll);
    ASSERT_NE(nullptr, freed);
    FreeLibrary(freed);
    EXPECT_EQ(L"", Velotra::Module::GetModuleFilename(freed));
}

} // namespace
