// What a module's load does: the probe module is built like the filter DLL
// (the library's ordered static objects) and loaded afresh for each case,
// with the settings it reads at load written before.
#include "systemprobe.h"
#include "systemtestsupport.h"
#include "uniqueresource.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

using SystemTest::OnNewThread;

namespace
{

const wchar_t* const kLocaleKey = L"SOFTWARE\\Velotra\\Locale";
// Lies below HKEY_LOCAL_MACHINE, while the locale key is below HKEY_CURRENT_USER. Clean removes it
// with the whole Velotra tree.
const wchar_t* const kComKey = L"SOFTWARE\\Velotra\\VeloTask\\COM";

// One load of the probe module.
class ProbeModule
{
public:
    // Settings read at load have to be written before this runs, and the thread that constructs
    // the object is the loading thread. A failed load leaves null, which each test asserts against
    // before it calls an export.
    ProbeModule()
        : m_module(LoadLibraryW((SystemTest::BinDirectory() + L"vqxsystemprobe.dll").c_str()))
    {
    }
    // Unloading lets the next ProbeModule run the static constructors again. Function pointers
    // obtained from Get are invalid from here on.
    ~ProbeModule()
    {
        if (m_module != nullptr)
        {
            FreeLibrary(m_module);
        }
    }
    // A copy would free the same load twice.
    ProbeModule(const ProbeModule&) = delete;
    ProbeModule& operator=(const ProbeModule&) = delete;

    HMODULE Handle() const { return m_module; }

    // Fn must match the signature of the export, since nothing checks the cast. An unknown name
    // gives null, and calling that would crash.
    template <class Fn>
    Fn Get(const char* name) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

    // The buffer starts zeroed, so a lookup that writes nothing gives an empty string; pass hr to
    // tell a failure from an empty text.
    std::wstring LoadString(UINT id, HRESULT* hr = nullptr) const
    {
        wchar_t text[256] = {};
        const HRESULT result = Get<ProbeLoadStringFn>("ProbeLoadString")(id, 2, text, 256);
        if (hr != nullptr)
        {
            *hr = result;
        }
        return text;
    }

private:
    HMODULE m_module;
};

// Runs vqxprobeload.exe and gives its exit code: kProbeLoaded plus the probe
// module's activated language, kProbeLoadFailed, or whatever a process that
// died reports.
DWORD ProbeLoadInOwnProcess()
{
    // The path is quoted because it may contain spaces and, with no application name given,
    // CreateProcessW takes the program from the command line. The string is not const because
    // CreateProcessW may write into that buffer.
    std::wstring commandLine = L"\"" + SystemTest::BinDirectory() + L"vqxprobeload.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        ADD_FAILURE() << "vqxprobeload.exe did not start: " << GetLastError();
        return kProbeLoadFailed;
    }
    // The two guards close the handles on return; until then the raw values in process stay
    // usable.
    const Velotra::UniqueHandle thread(process.hThread);
    const Velotra::UniqueHandle processHandle(process.hProcess);
    // This value is what the caller gets after a timeout, when the test has already been marked as
    // failed.
    DWORD exitCode = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    {
        GetExitCodeProcess(process.hProcess, &exitCode);
    }
    else
    {
        ADD_FAILURE() << "the load did not end within a minute";
        // Ends the hanging process so that it doesn't outlive the test and keep the probe DLL in
        // use.
        TerminateProcess(process.hProcess, 1);
    }
    return exitCode;
}

std::wstring CrtLocale(int category)
{
    // A null locale name asks for the current setting without changing it.
    const wchar_t* name = _wsetlocale(category, nullptr);
    return name != nullptr ? name : L"";
}

// Keeps the settings and the process's C runtime locale as the other tests expect them.
class ModuleLoad : public ::testing::Test
{
protected:
    // Cleaning before as well as after keeps the leftovers of an aborted run from being read by
    // the first load.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }

    static void Clean()
    {
        SystemTest::DeleteRegistryTree(HKEY_CURRENT_USER, kLocaleKey);
        SystemTest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velotra");
        // Activating a language changes the runtime locale of the whole process, so deleting the
        // settings alone would not undo it.
        _wsetlocale(LC_ALL, L"C");
    }
};

} // namespace

TEST_F(ModuleLoad, StaticObjectsAreCreatedInLoadOrder)
{
    const ProbeModule probe;
    ASSERT_NE(nullptr, probe.Handle());
    // There is room for more objects than the four expected, so an additional one can show in the
    // returned count.
    int order[8] = {};
    ASSERT_EQ(4, probe.Get<ProbeLoadOrderFn>("ProbeLoadOrder")(order, 8));
    EXPECT_EQ(0, order[0]) << "the memory reserve";
    EXPECT_EQ(1, order[1]) << "the string cache";
    EXPECT_EQ(2, order[2]) << "the module list with its first snapshot";
    EXPECT_EQ(3, order[3]) << "the language activator";

    const auto cachedContain = probe.Get<ProbeCachedModulesContainFn>("ProbeCachedModulesContain");
    EXPECT_TRUE(cachedContain(probe.Handle())) << "the snapshot was taken during the load";
    // A module loaded after the probe must be missing from the cached list. This shows that the
    // query doesn't refresh, and so that the probe's own entry dates from its load.
    const HMODULE later = LoadLibraryW(SystemTest::StringDll(L"vqxstringsextra.dll").c_str());
    EXPECT_FALSE(cachedContain(later));
    FreeLibrary(later);

    // APTTYPE_CURRENT is no real apartment's type, so the value compared below must have been
    // written by the probe.
    APTTYPE apartment = APTTYPE_CURRENT;
    EXPECT_EQ(S_OK, probe.Get<ProbeRunTaskFn>("ProbeRunTask")(&apartment));
    EXPECT_EQ(APTTYPE_MTA, apartment) << "the activator installed the COM scheduler";
}

TEST_F(ModuleLoad, AStoredLanguageIsActivatedForTheLoadingThreadAndTheRuntime)
{
    // The low word of the stored value is the language: 0x00010407 has sort 1 above it and
    // activates 0x0407. 0x0807 is activated as it stands, although the string lookups further down
    // reduce it to 0x0407.
    const struct
    {
        DWORD stored;
        LANGID activated;
    } cases[] = {{0x0807, 0x0807}, {0x00010407, 0x0407}};
    for (const auto& c : cases)
    {
        SystemTest::SetRegistryDword(HKEY_CURRENT_USER, kLocaleKey, L"LCID", c.stored);
        EXPECT_EQ(DWORD{kProbeLoaded} + c.activated, ProbeLoadInOwnProcess()) << "the helper program sees it too";
        // Activation sets the locale of the thread that loads the module, so each case loads it on
        // a thread of its own and leaves the test's thread alone.
        OnNewThread([&] {
            const LCID before = GetThreadLocale();
            const ProbeModule probe;
            ASSERT_NE(nullptr, probe.Handle());
            EXPECT_EQ(c.activated, probe.Get<ProbeActivatedLanguageFn>("ProbeActivatedLanguage")());
            LCID normalized = 0;
            // A language of 0 asks for the stored one, so both cases give 0x0407 here.
            EXPECT_EQ(S_OK, probe.Get<ProbeNormalizeLanguageFn>("ProbeNormalizeLanguage")(0, &normalized));
            EXPECT_EQ(0x0407u, normalized);
            EXPECT_EQ(0x0407u, GetThreadLocale());
            EXPECT_EQ(L"Probe-Deutsch-4001", probe.LoadString(4001));

            for (const int category : {LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_TIME})
            {
                EXPECT_EQ(L"German_Germany.1252", CrtLocale(category)) << category;
            }
            // The numeric category is left out of the activation. With a German one the number
            // below would be printed as "1,5", with a comma.
            EXPECT_EQ(L"C", CrtLocale(LC_NUMERIC));
            wchar_t number[16] = {};
            // The limit of 15 leaves the last of the 16 zeroed characters as terminator.
            _snwprintf(number, 15, L"%.1f", 1.5);
            EXPECT_STREQ(L"1.5", number);
            SetThreadLocale(before);
        });
        // Without this the second case would find the German locale of the first and pass even if
        // its own load activated nothing.
        _wsetlocale(LC_ALL, L"C");
    }
}

TEST_F(ModuleLoad, AStoredValueWithoutALanguageActivatesNothing)
{
    // Only the sort or reserved bits set: the low word, the language, is 0.
    for (const DWORD stored : {0x00010000u, 0x04070000u, 0xFFFF0000u})
    {
        SystemTest::SetRegistryDword(HKEY_CURRENT_USER, kLocaleKey, L"LCID", stored);
        // A language of 0 adds nothing to kProbeLoaded. 0x04070000 has 0x0407 in the wrong half,
        // so taking the high word by mistake would show in the exit code.
        EXPECT_EQ(DWORD{kProbeLoaded}, ProbeLoadInOwnProcess()) << std::hex << stored;
    }
}

TEST_F(ModuleLoad, WithoutAStoredLanguageEveryLookupReadsTheSettingAgain)
{
    const ProbeModule probe;
    ASSERT_NE(nullptr, probe.Handle());
    const auto activated = probe.Get<ProbeActivatedLanguageFn>("ProbeActivatedLanguage");
    EXPECT_EQ(0, activated());
    EXPECT_EQ(L"C", CrtLocale(LC_CTYPE)) << "nothing was activated";
    EXPECT_EQ(L"Probe-English-4001", probe.LoadString(4001));

    SystemTest::SetRegistryDword(HKEY_CURRENT_USER, kLocaleKey, L"LCID", 0x0407);
    LCID normalized = 0;
    // The setting was written after the load, so this call has to read it again. It also activates
    // what it finds: ProbeActivatedLanguage gave 0 before and gives 0x0407 after it.
    EXPECT_EQ(S_OK, probe.Get<ProbeNormalizeLanguageFn>("ProbeNormalizeLanguage")(0, &normalized));
    EXPECT_EQ(0x0407u, normalized);
    EXPECT_EQ(0x0407, activated());
    // The same id was found in English a moment ago; that string must not be given again for
    // German.
    EXPECT_EQ(L"Probe-Deutsch-4001", probe.LoadString(4001));
}

TEST_F(ModuleLoad, AWronglyTypedLanguageFailsTheLookupsNotTheLoad)
{
    const wchar_t text[] = L"7";
    // "7" with its terminator takes 4 bytes, as many as a DWORD, so only the type tells that the
    // value is wrong.
    SystemTest::SetRegistryValue(HKEY_CURRENT_USER, kLocaleKey, L"LCID", REG_SZ, text, sizeof(text));
    const ProbeModule probe;
    ASSERT_NE(nullptr, probe.Handle());
    EXPECT_EQ(0, probe.Get<ProbeActivatedLanguageFn>("ProbeActivatedLanguage")());
    HRESULT hr = S_OK;
    probe.LoadString(4001, &hr);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), hr);
}

TEST_F(ModuleLoad, TheComOptionRecoversFromOneSingleThreadedInitialisation)
{
    const DWORD on = 1;
    const DWORD off = 0;
    const wchar_t wrongType[] = L"1";
    // Each row gives the option as stored, the number of single-threaded initialisations the
    // thread has before the probe runs, and the result expected from it. The option allows one
    // initialisation to be taken back, so a thread with two still fails.
    const struct
    {
        const void* value; // nullptr: no value
        DWORD type;
        DWORD size;
        int staInitialisations;
        HRESULT expected;
    } cases[] = {
        {nullptr, REG_NONE, 0, 1, RPC_E_CHANGED_MODE},
        {&off, REG_DWORD, 4, 1, RPC_E_CHANGED_MODE},
        {&on, REG_DWORD, 4, 1, S_OK},
        {&on, REG_DWORD, 4, 2, RPC_E_CHANGED_MODE}, // one taken back, one still there
        {wrongType, REG_SZ, sizeof(wrongType), 1, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {wrongType, REG_SZ, sizeof(wrongType), 0, S_OK}, // read only on the first RPC_E_CHANGED_MODE
    };
    for (const auto& c : cases)
    {
        // Removes the value of the previous row, so that a row without one really finds none.
        SystemTest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velotra");
        if (c.value != nullptr)
        {
            SystemTest::SetRegistryValue(HKEY_LOCAL_MACHINE, kComKey, L"IgnoreCoInitializeExError", c.type, c.value,
                                         c.size);
        }
        // Each row needs a fresh load, because an option once read stays in force for as long as
        // the module is loaded.
        const ProbeModule probe;
        ASSERT_NE(nullptr, probe.Handle());
        // An apartment belongs to a thread, so a new thread starts each row without any COM
        // initialisation. An ASSERT inside the lambda leaves only the lambda.
        OnNewThread([&] {
            for (int i = 0; i < c.staInitialisations; ++i)
            {
                ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
            }
            APTTYPE apartment = APTTYPE_CURRENT;
            EXPECT_EQ(c.expected, probe.Get<ProbeInitCOMFn>("ProbeInitCOM")(&apartment)) << c.size;
            // A thread without an apartment joins the multithreaded one at once, so the wrongly
            // typed option is not read and does no harm.
            if (c.staInitialisations == 0)
            {
                EXPECT_EQ(APTTYPE_MTA, apartment);
                return;
            }
            if (c.expected == S_OK)
            {
                EXPECT_EQ(APTTYPE_MTA, apartment);
                // The option is kept for the life of the module, whatever the setting says now.
                SystemTest::SetRegistryDword(HKEY_LOCAL_MACHINE, kComKey, L"IgnoreCoInitializeExError", 0);
                // This succeeds only if the probe left the thread without an apartment: had its
                // multithreaded initialisation remained, the result would be RPC_E_CHANGED_MODE.
                ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
                EXPECT_EQ(S_OK, probe.Get<ProbeInitCOMFn>("ProbeInitCOM")(&apartment));
                return; // each STA initialisation was taken back, each MTA one by its guard
            }
            if (c.type == REG_SZ)
            {
                // A read that raised is read again on the next occasion.
                SystemTest::SetRegistryDword(HKEY_LOCAL_MACHINE, kComKey, L"IgnoreCoInitializeExError", 1);
                // The single-threaded initialisation is still in place after the failed read, and
                // this call takes it back, so nothing is left to uninitialise.
                EXPECT_EQ(S_OK, probe.Get<ProbeInitCOMFn>("ProbeInitCOM")(&apartment));
                return;
            }
            for (int i = 0; i < c.staInitialisations; ++i)
            {
                CoUninitialize();
            }
        });
    }
}
