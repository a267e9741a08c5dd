// HRESULT summaries, error texts from their sources in order, and the .NET
// runtime's message library found through the registry.
#include "commontestsupport.h"

#include "diagnostics/errortext.h"
#include "text/velotext.h"

#include <gtest/gtest.h>

#include <map>

using Velotra::GetErrorText;
using Velotra::GetSystemMessage;

namespace
{

// Checks facility names, HRESULT summaries and error texts against fixed tables and against
// GetSystemMessage. Comparing with the live system text keeps the tests independent of Windows'
// wording and language. The DotNetRegistry fixture adds the runtime's side: it builds a version
// folder with a message library and the registry key that leads to it, and its tests then choose
// the InstallRoot value themselves. The fixture writes to HKEY_LOCAL_MACHINE and deletes the whole
// key afterwards, so it needs a machine setup whose key is expendable.
TEST(ErrorText, FacilityTableIsTheLibrarysOwn)
{
    // The numbers have gaps, such as 5, 6 and 42 to 47. A facility missing from this table is
    // expected to have an empty name.
    const std::map<unsigned, std::wstring> listed = {
        {0, L"SYSTEM"},
        {1, L"RPC"},
        {2, L"DISPATCH"},
        {3, L"STORAGE"},
        {4, L"ITF"},
        {7, L"WIN32"},
        {8, L"WINDOWS"},
        {9, L"SECURITY"},
        {10, L"CONTROL"},
        {11, L"CERT"},
        {12, L"INTERNET"},
        {13, L"NS"},
        {14, L"MSMQ"},
        {15, L"SETUPAPI"},
        {16, L"SCARD"},
        {17, L"COMPLUS"},
        {18, L"AAF"},
        {19, L"URT"},
        {20, L"ACS"},
        {21, L"DPLAY"},
        {22, L"UMI"},
        {23, L"SXS"},
        {24, L"WINDOWS_CE"},
        {25, L"HTTP"},
        {26, L"COMMONLOG"},
        {27, L"VIDEO"},
        {28, L"FILTER_MANAGER"},
        {29, L"MONITOR"},
        {30, L"GRAPHICS_KERNEL"},
        {31, L"USERMODE_FILTER_MANAGER"},
        {32, L"BACKGROUNDCOPY"},
        {33, L"WIA"},
        {34, L"STATE_MANAGEMENT"},
        {35, L"METADIRECTORY"},
        {36, L"WINDOWSUPDATE"},
        {37, L"DIRECTORYSERVICE"},
        {38, L"GRAPHICS"},
        {39, L"SHELL"},
        {40, L"INK"},
        {41, L"TPM_SOFTWARE"},
        {48, L"PLA"},
        {49, L"FVE"},
        {50, L"FWP"},
        {51, L"WINRM"},
        {52, L"NDIS"},
        {53, L"HYPERVISOR"},
        {54, L"IPSEC"},
        {67, L"Velotra"},
        {80, L"WINDOWS_DEFENDER"},
    };
    // 0x1FFF is the largest value the HRESULT_FACILITY macro can yield, so the walk also catches
    // names the table does not list.
    for (unsigned facility = 0; facility <= 0x1FFF; ++facility)
    {
        const auto found = listed.find(facility);
        EXPECT_EQ(found != listed.end() ? found->second : L"", Velotra::GetFacilityName(facility)) << facility;
    }
}

TEST(ErrorText, FormatHRESULTSummarisesTheCode)
{
    // 0x80434343 splits into facility 0x43 = 67 and code 0x4343 = 17219. Facility 5 has no name,
    // so its brackets vanish, and the success code 5 is printed without leading zeros.
    const std::pair<HRESULT, const wchar_t*> cases[] = {
        {0x80070005, L"HResult: 0x80070005, Facility: 7 (WIN32), Code: 5"},
        {0x80434343, L"HResult: 0x80434343, Facility: 67 (Velotra), Code: 17219"},
        {0x80050001, L"HResult: 0x80050001, Facility: 5, Code: 1"},
        {5, L"HResult: 0x5, Facility: 0 (SYSTEM), Code: 5"},
    };
    for (const auto& [hr, text] : cases)
        EXPECT_EQ(text, Velotra::FormatHRESULT(hr));
}

// The first non-empty text of the given sources.
std::wstring FirstOf(std::initializer_list<std::wstring> texts)
{
    for (const std::wstring& text : texts)
        if (!text.empty())
            return text;
    // An empty result means that no source had a text; the loop over the cases reports that as a
    // failure.
    return std::wstring();
}

TEST(ErrorText, SourcesAreTriedInOrder)
{
    const std::wstring accessViolation = L"Access Violation. An instruction referenced memory at an invalid address.";
    struct Case
    {
        // Expected texts are computed at run time in the order the lookup should follow. Code 2 is
        // first tried as storage error 0x80030002, then as Win32 error 0x80070002, then as plain
        // 2. A code that already is 0x80070002 still tries the storage text first.
        DWORD code;
        std::wstring expected;
    } cases[] = {
        {0, GetSystemMessage(0)},
        {2, FirstOf({GetSystemMessage(0x80030002), GetSystemMessage(0x80070002), GetSystemMessage(2)})},
        {0x80070002, FirstOf({GetSystemMessage(0x80030002), GetSystemMessage(0x80070002)})},
        {1, FirstOf({GetSystemMessage(0x80030001), GetSystemMessage(1)})},
        {ERROR_MOD_NOT_FOUND,
         FirstOf({GetSystemMessage(0x8003007E), GetSystemMessage(0x8007007E), GetSystemMessage(126)})},
        {0xC0000005, FirstOf({GetSystemMessage(0xC0000005), accessViolation})},
        {0xC0000135, FirstOf({GetSystemMessage(0xC0000135), GetSystemMessage(0xC0000135, L"ntdll.dll"),
                              L"Unable to retrieve any information about error code 0xC0000135"})},
        {0xA0FE1234, L"Unable to retrieve any information about error code 0xA0FE1234"},
    };
    for (const Case& c : cases)
    {
        // Without this check, a row whose sources are all empty would pass by matching an empty
        // result.
        EXPECT_FALSE(c.expected.empty()) << std::hex << c.code;
        EXPECT_EQ(c.expected, GetErrorText(c.code)) << std::hex << c.code;
    }
}

TEST(ErrorText, SystemMessagesUseLineFeedsWithoutTrailingBreak)
{
    for (DWORD code : {0u, 2u, 5u, 0x80070005u, 0x80004005u, 0x8007000Eu})
    {
        const std::wstring text = GetSystemMessage(code);
        EXPECT_FALSE(text.empty()) << code;
        // Windows ends its message lines with CR LF, so this fails if the text is handed on
        // unconverted.
        EXPECT_EQ(std::wstring::npos, text.find(L"\r\n")) << code;
        // Calling back() on an empty string is undefined, so a blank stands in; the emptiness
        // itself was reported above.
        EXPECT_NE(L'\n', text.empty() ? L' ' : text.back()) << code;
    }
    // An unknown code gives an empty text and no error, which lets a caller go on to the next
    // source.
    EXPECT_EQ(L"", GetSystemMessage(0xA0FE1234));
}

// Points the .NET runtime's registry key at a folder of our own for the test.
class DotNetRegistry : public ::testing::Test
{
protected:
    // InstallRoot is deliberately left unset here, so a test can look at the key without it. A
    // failed assertion skips the test body, but TearDown still runs.
    void SetUp() override
    {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        // Keeps what stands before the last backslash: "C:\bin\a.exe" gives "C:\bin".
        const std::wstring bin(exe, wcsrchr(exe, L'\\'));
        m_root = bin + L"\\dotnetroot";
        // The result is ignored because the folder may remain from an interrupted run; the copy
        // below overwrites an old library too.
        CreateDirectoryW(m_root.c_str(), nullptr);
        CreateDirectoryW((m_root + L"\\v2.0").c_str(), nullptr);
        m_library = m_root + L"\\v2.0\\mscorrc.dll";
        ASSERT_TRUE(CopyFileW((bin + L"\\vqxstringdll.dll").c_str(), m_library.c_str(), FALSE));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr));
        // Only v2.0 has a folder on disk. vX sorts after it but carries no number, so taking
        // simply the last subkey would give the wrong folder.
        for (const wchar_t* version : {L"v1.1", L"v2.0", L"vX"})
        {
            HKEY sub = nullptr;
            ASSERT_EQ(ERROR_SUCCESS,
                      RegCreateKeyExW(m_key, version, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
            RegCloseKey(sub);
        }
    }
    void TearDown() override
    {
        // The key is still null if SetUp stopped before creating it.
        if (m_key != nullptr)
            RegCloseKey(m_key);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
        // RemoveDirectoryW only removes empty folders, so the file goes first, then the inner
        // folder, then the root.
        DeleteFileW(m_library.c_str());
        RemoveDirectoryW((m_root + L"\\v2.0").c_str());
        RemoveDirectoryW(m_root.c_str());
    }
    // The type can be varied to store the same bytes under a type the lookup must refuse. The size
    // is in bytes and includes the terminating null.
    void SetInstallRoot(const std::wstring& root, DWORD type = REG_SZ)
    {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(m_key, L"InstallRoot", 0, type, reinterpret_cast<const BYTE*>(root.c_str()),
                                 static_cast<DWORD>((root.size() + 1) * sizeof(wchar_t))));
    }

    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\.NETFramework";
    // String 4000 of the fixture DLL, as a code of the .NET runtime's facility.
    static constexpr DWORD kDotNetCode = 0x80130FA0;
    HKEY m_key = nullptr;
    std::wstring m_root;
    std::wstring m_library;
};

TEST_F(DotNetRegistry, RuntimeMessageComesFromTheLastVersionFolder)
{
    SetInstallRoot(m_root);
    EXPECT_EQ(m_root, Velotra::GetDotNetInstallRoot());
    EXPECT_EQ(m_root + L"\\v2.0", Velotra::GetDotNetFrameworkDirectory());
    // The stored string ends in CR LF, and the error text comes back without it.
    EXPECT_EQ(L"Message with a line break", GetErrorText(kDotNetCode));
}

TEST_F(DotNetRegistry, TheRuntimeMessageLibraryIsReadWithoutRunningIt)
{
    // The fixture DLL's initialisation sets this variable.
    const wchar_t* const mark = L"VQX_STRINGDLL_INITIALISED";
    // The environment belongs to the whole process, so a mark left by an earlier load of the DLL
    // has to be cleared first.
    SetEnvironmentVariableW(mark, nullptr);
    SetInstallRoot(m_root);
    EXPECT_EQ(L"Message with a line break", GetErrorText(kDotNetCode));
    // With a null buffer the call returns the size needed, which is 0 only if the variable does
    // not exist.
    EXPECT_EQ(0u, GetEnvironmentVariableW(mark, nullptr, 0)) << "the library's DllMain ran";
}

TEST_F(DotNetRegistry, NoUsableInstallRootGivesNothingFromThere)
{
    const std::wstring lastResort =
        Velotra::Text::FormatString(L"Unable to retrieve any information about error code 0x%X", kDotNetCode);
    // The key and its version subkeys exist at this point, but InstallRoot does not.
    EXPECT_EQ(L"", Velotra::GetDotNetFrameworkDirectory());
    EXPECT_EQ(lastResort, GetErrorText(kDotNetCode));
    SetInstallRoot(m_root, REG_BINARY);
    EXPECT_EQ(L"", Velotra::GetDotNetInstallRoot());
    // Here the value is well formed and only the folder is missing, so the lookup gets as far as
    // the library and must then fall through to the last resort.
    SetInstallRoot(m_root + L"\\missing");
    EXPECT_EQ(lastResort, GetErrorText(kDotNetCode)) << "a library that cannot be loaded gives no text";
}

} // namespace
