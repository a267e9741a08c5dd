// Resource strings across the modules of the test process, in en-US (no
// language is stored). The test program is the library's own module; the
// fixture DLLs are loaded, in this order, before any lookup, and the cached
// module list is taken after them. Cache entries are per language and id,
// whatever the mode: a case that must miss runs before the one that finds.
#include "system/module.h"
#include "systemtestsupport.h"
#include "text/mfclanguage.h"
#include "text/resourcestring.h"
#include "text/stringtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using SystemTest::BinDirectory;
using SystemTest::CatchVelo;
using SystemTest::StringDll;
using Velotra::Text::LoadStringResource;
using Velotra::Text::StringSearchMode;

namespace
{

// The order matters: these are loaded from first to last, and the not-found test expects their
// paths to appear in that same order.
const wchar_t* const kFixtures[] = {L"vqxstringsa.dll", L"vqxstringsb.dll", L"mymfc.dll", L"mfc\\mfc140u.dll"};

// googletest runs SetUp before the first test, so no lookup can happen until every fixture is
// loaded. The handles are not kept, and nothing frees them, so later tests can find the fixtures
// by path with GetModuleHandleW.
class StringDllsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        for (const wchar_t* fixture : kFixtures)
        {
            ASSERT_NE(nullptr, LoadLibraryW(StringDll(fixture).c_str())) << fixture;
        }
        // This must follow the loop: a list taken earlier would lack the fixtures.
        Velotra::Module::GetLoadedModules(true);
    }
};

// The variable exists only so that the registration runs during static initialization, before the
// tests start. googletest takes ownership of the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new StringDllsEnvironment);

// Takes its argument by value because the path is rewritten in place. It puts expected paths into
// the form the error message uses.
std::wstring Compacted(std::wstring path)
{
    Velotra::Module::CompactModulePath(path);
    return path;
}

// Cuts the error's module list at each "; ", so "a; b" gives "a" and "b". The step of 2 skips the
// separator's two characters.
std::vector<std::wstring> Split(const std::wstring& list)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find(L"; ", start)) != std::wstring::npos; start = end + 2)
    {
        parts.push_back(list.substr(start, end - start));
    }
    // What follows the last separator is added unconditionally, so the result has at least one
    // element, an empty one for an empty list.
    parts.push_back(list.substr(start));
    return parts;
}

// Compares whole paths without regard to case, so a DLL of the same name in another folder does
// not count. The list is taken anew because a lookup can itself load libraries after SetUp.
bool IsLoadedFrom(const std::wstring& path)
{
    for (const HMODULE module : Velotra::Module::GetLoadedModules(true))
    {
        if (_wcsicmp(Velotra::Module::GetModuleFilename(module).c_str(), path.c_str()) == 0)
        {
            return true;
        }
    }
    return false;
}

const wchar_t* const kNotFound = L"None of these loaded modules contains this string resource:\n";

} // namespace

// The order of the rows is part of the test. For 3101 the MfcModules row has to throw before the
// AllModules row finds the string; the other way round, the cached text would answer both.
TEST(ResourceStrings, SearchModesAcrossTheLoadedModules)
{
    const struct
    {
        UINT id;
        StringSearchMode mode;
        const wchar_t* text; // nullptr: not found
    } cases[] = {
        {2001, StringSearchMode::OwnModule, L"Own-English-2001"},
        {2002, StringSearchMode::OwnModule, L"Own-Deutsch-2002"}, // own module: the neutral lookup chooses
        {3001, StringSearchMode::OwnModule, nullptr},
        {3001, StringSearchMode::MfcModules, nullptr},
        {3001, StringSearchMode::AllModules, L"A-English-3001"},
        {3101, StringSearchMode::MfcModules, nullptr}, // mymfc.dll's title starts with "my"
        {3101, StringSearchMode::AllModules, L"MyMfc-English-3101"},
        {3201, StringSearchMode::OwnModule, nullptr},
        {3201, StringSearchMode::MfcModules, L"Mfc140u-English-3201"},
        {3003, StringSearchMode::AllModules, nullptr},             // other modules: the language only
        {3004, StringSearchMode::AllModules, L"B-English-3004"},   // empty in the own module and in A
        {3005, StringSearchMode::AllModules, L"A-3005"},           // the first module in snapshot order
        {65535, StringSearchMode::AllModules, L"A-English-65535"}, // block 4096, index 15
        {3001, static_cast<StringSearchMode>(7), L"A-English-3001"},
    };
    for (const auto& c : cases)
    {
        if (c.text != nullptr)
        {
            EXPECT_EQ(c.text, LoadStringResource(c.id, c.mode)) << c.id;
        }
        else
        {
            EXPECT_THROW(LoadStringResource(c.id, c.mode), Velotra::CVeloException) << c.id;
        }
    }
}

TEST(ResourceStrings, TheNotFoundErrorNamesIdLocaleAndModules)
{
    const std::wstring own = Compacted(Velotra::Module::GetModuleFilename(GetModuleHandleW(nullptr)));
    const struct
    {
        UINT id;
        StringSearchMode mode;
        // The id as the message prints it, which is signed: the UINT 4294967291 is expected as
        // "-5".
        const wchar_t* number;
    } cases[] = {
        {3999, StringSearchMode::AllModules, L"3999"},
        {0, StringSearchMode::AllModules, L"0"},
        {static_cast<UINT>(-5), StringSearchMode::AllModules, L"-5"},
        {65536, StringSearchMode::AllModules, L"65536"},
        {3998, StringSearchMode::OwnModule, L"3998"},
        {3997, StringSearchMode::MfcModules, L"3997"},
    };
    for (const auto& c : cases)
    {
        const auto error = CatchVelo([&] { LoadStringResource(c.id, c.mode); });
        EXPECT_EQ(VELO_E_INTERNAL, error.GetHResult());
        EXPECT_NE(std::wstring::npos, error.GetSource().find(L"Function: 'Velotra::Text::LoadStringResource()'"));
        const std::wstring message = error.GetDescription(false);
        const std::wstring head =
            std::wstring(L"Resource string ") + c.number + L" not found for locale 'English_USA'.\n\n" + kNotFound;
        // Fatal on a mismatch, since the substr below throws when the message is shorter than the
        // expected head.
        ASSERT_TRUE(message.starts_with(head)) << message;
        const std::vector<std::wstring> modules = Split(message.substr(head.size()));
        // Two entries are the least that make front() valid and give the MFC loop below something
        // to check.
        ASSERT_GE(modules.size(), 2u);
        EXPECT_EQ(own, modules.front()) << "the own module leads";
        if (c.mode == StringSearchMode::MfcModules)
        {
            // Starts at 1 because the own module leads the list in this mode too, and its title
            // need not start with "mfc".
            for (std::size_t i = 1; i < modules.size(); ++i)
            {
                // Keeps the file title only. Without a backslash find_last_of returns npos, and
                // npos + 1 wraps to 0, which keeps the whole string.
                const std::wstring title = modules[i].substr(modules[i].find_last_of(L'\\') + 1);
                EXPECT_EQ(0, _wcsnicmp(title.c_str(), L"mfc", 3)) << modules[i];
            }
            // The checks below expect fixtures that an MFC-only list leaves out. The OwnModule row
            // does go through them, so its error has to list the other modules as well.
            continue;
        }
        // Every fixture with a string table, in load order, and the own module once more.
        EXPECT_EQ(2, std::count(modules.begin(), modules.end(), own));
        // Index 0 is the own module at the front. The strict comparison below then puts each
        // fixture after it and after the fixture before.
        std::size_t last = 0;
        for (const wchar_t* fixture : kFixtures)
        {
            const auto at = std::find(modules.begin(), modules.end(), Compacted(StringDll(fixture)));
            ASSERT_NE(modules.end(), at) << fixture;
            EXPECT_LT(last, static_cast<std::size_t>(at - modules.begin())) << fixture;
            last = at - modules.begin();
        }
    }
}

// The low ten bits of a language id are its primary language: 0x0807 and 0x0407 both give 0x07,
// German.
TEST(ResourceStrings, AnExplicitLanguageChoosesTheTableWhateverIsActivated)
{
    // Any variant of the language finds its table; the activated language
    // (English here) is neither consulted nor changed.
    EXPECT_EQ(L"Own-Deutsch-2001", LoadStringResource(2001, 0x0807, StringSearchMode::OwnModule));
    EXPECT_EQ(L"Own-English-2001", LoadStringResource(2001, 0x0809, StringSearchMode::OwnModule));
    // Language 0 names none, so the user's UI language, en-US here, decides.
    EXPECT_EQ(L"Own-English-2001", LoadStringResource(2001, 0, StringSearchMode::OwnModule));
    const auto error = CatchVelo([] { LoadStringResource(3998, 0x0407, StringSearchMode::OwnModule); });
    // The closing quote is left out of the pattern, so text may follow the locale name.
    EXPECT_NE(std::wstring::npos, error.GetDescription(false).find(L"for locale 'German_DEU"))
        << error.GetDescription(false);
}

TEST(ResourceStrings, LaterModulesAreFoundAndFoundStringsStayCached)
{
    // Loaded after SetUp took the module list, so the first lookup succeeds only if the list is
    // renewed.
    const HMODULE late = LoadLibraryW(StringDll(L"vqxstringslate.dll").c_str());
    ASSERT_NE(nullptr, late);
    EXPECT_EQ(L"Late-English-3301", LoadStringResource(3301, StringSearchMode::AllModules)) << "by the fresh snapshot";
    FreeLibrary(late);
    // Proves that the DLL is really gone. Were it still loaded, the lookup below could read it
    // again and would say nothing about the cache.
    ASSERT_EQ(nullptr, GetModuleHandleW(StringDll(L"vqxstringslate.dll").c_str()));
    EXPECT_EQ(L"Late-English-3301", LoadStringResource(3301, StringSearchMode::AllModules)) << "from the cache";
}

TEST(ResourceStrings, ThreadsLookUpAtOnce)
{
    const struct
    {
        UINT id;
        const wchar_t* text;
    } strings[] = {{2001, L"Own-English-2001"},
                   {3001, L"A-English-3001"},
                   {3004, L"B-English-3004"},
                   {3101, L"MyMfc-English-3101"},
                   {65535, L"A-English-65535"}};
    // The threads only count mismatches; the one assertion comes after they have all ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        // t is captured by value because the loop changes it while the thread runs. The other
        // locals are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
            {
                // Each thread starts at its own offset, so neighbours ask for different ids at the
                // same time: thread 0 begins with 2001, thread 1 with 3001, and thread 5 with 2001
                // again.
                const auto& s = strings[(t + i) % std::size(strings)];
                if (LoadStringResource(s.id, StringSearchMode::AllModules) != s.text)
                {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(0, wrong.load());
}

TEST(ResourceStrings, MfcLanguageLibrariesComeFromBesideTheirMfcModule)
{
    // The first lookup in en-US loaded the English language library.
    LoadStringResource(2001, StringSearchMode::OwnModule);
    EXPECT_TRUE(IsLoadedFrom(StringDll(L"mfc\\mfc140enu.dll")));
    EXPECT_FALSE(IsLoadedFrom(BinDirectory() + L"mfc140enu.dll")) << "a planted library in the search path";
    EXPECT_EQ(L"Mfc140enu-English-3202", LoadStringResource(3202, StringSearchMode::MfcModules));

    // Swiss German has to end up with the general German library, again the one in the MFC
    // module's own folder.
    Velotra::Text::LoadMfcLanguageLibrary(0x0807);
    EXPECT_TRUE(IsLoadedFrom(StringDll(L"mfc\\mfc140deu.dll")));
}

TEST(ResourceStrings, StringTablesAndMfcModules)
{
    // GetModuleHandleW adds no reference, so these three handles must not be freed. Only the
    // module loaded here is released at the end.
    const HMODULE a = GetModuleHandleW(StringDll(L"vqxstringsa.dll").c_str());
    const HMODULE mymfc = GetModuleHandleW(StringDll(L"mymfc.dll").c_str());
    const HMODULE mfc = GetModuleHandleW(StringDll(L"mfc\\mfc140u.dll").c_str());
    const HMODULE none = LoadLibraryW(StringDll(L"vqxnostrings.dll").c_str());
    ASSERT_TRUE(a && mymfc && mfc && none);
    EXPECT_TRUE(Velotra::Text::HasStringTable(a));
    EXPECT_FALSE(Velotra::Text::HasStringTable(none));
    EXPECT_TRUE(Velotra::Text::IsMfcModule(mfc));
    EXPECT_FALSE(Velotra::Text::IsMfcModule(mymfc));
    EXPECT_FALSE(Velotra::Text::IsMfcModule(a));

    std::wstring text;
    // Asks for German although the process runs in English: the language passed in decides.
    EXPECT_TRUE(Velotra::Text::LoadStringFromModule(a, 3001, 0x0407, text));
    EXPECT_EQ(L"A-Deutsch-3001", text);
    EXPECT_FALSE(Velotra::Text::LoadStringFromModule(a, 3003, 0x0409, text)) << "exactly the language";
    // This is why the AllModules search for 3004 passes over A and returns B's text.
    EXPECT_FALSE(Velotra::Text::LoadStringFromModule(a, 3004, 0x0409, text)) << "length 0 is absent";
    FreeLibrary(none);
}
