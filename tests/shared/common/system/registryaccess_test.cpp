// Registry and INI settings on the real registry of the test prefix.
#include "system/registryaccess.h"
#include "systemtestsupport.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <fstream>
#include <vector>

using namespace Velotra::Registry;
using SystemTest::CatchVelo;

namespace
{

const wchar_t* const kCompanyKey = L"SOFTWARE\\VqxSystemTest";

// The members in order are the root, company, application, section, entry prefix and registry
// view. With the default section the location is SOFTWARE\VqxSystemTest\App\Section below the
// root.
ProfileLocation TestLocation(HKEY root, const std::wstring& section = L"Section")
{
    return ProfileLocation{root, L"VqxSystemTest", L"App", section, L"", 0};
}

// Takes the name between "Function: '", which is 11 characters long, and "()'", so "Function:
// 'Velotra::Registry::OpenKey()'" gives "Velotra::Registry::OpenKey". If either mark is missing
// the whole source is returned, and the failing comparison then prints it.
std::wstring SourceFunction(const Velotra::CVeloException& exception)
{
    const std::wstring& source = exception.GetSource();
    const auto start = source.find(L"Function: '");
    const auto end = source.find(L"()'");
    return start == std::wstring::npos || end == std::wstring::npos ? source
                                                                    : source.substr(start + 11, end - start - 11);
}

// Both roots are cleared before and after each test, since several tests check that a key does not
// exist. The 32-bit half of the machine root is not covered here.
class RegistryAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SystemTest::DeleteRegistryTree(HKEY_CURRENT_USER, kCompanyKey);
        SystemTest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kCompanyKey);
    }
    void TearDown() override { SetUp(); }
};

} // namespace

TEST(RegistryAccessFlags, GiveTheAccessMaskOrRaiseForBothViews)
{
    // Flag 1 asks for reading only, which turns 0x2001F into 0x20019; flag 2 adds 0x200 for the
    // 32-bit view and flag 4 adds 0x100 for the 64-bit one. Flags 3 thus give 0x20019 + 0x200 =
    // 0x20219.
    const struct
    {
        unsigned flags;
        REGSAM mask;
    } cases[] = {{0, 0x2001F}, {1, 0x20019}, {2, 0x2021F}, {4, 0x2011F}, {5, 0x20119}, {3, 0x20219}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.mask, FromAccessFlags(static_cast<AccessFlags>(c.flags))) << "flags " << c.flags;
    }
    // 6 is 2 + 4 and 7 is 1 + 2 + 4: both ask for the two views at once, and reading only makes no
    // difference to the refusal.
    for (const unsigned both : {6u, 7u})
    {
        const auto error = CatchVelo([&] { FromAccessFlags(static_cast<AccessFlags>(both)); });
        EXPECT_EQ(VELO_E_INTERNAL, error.GetHResult());
        EXPECT_EQ(L"`anonymous-namespace'::FromAccessFlags", SourceFunction(error));
        EXPECT_NE(std::wstring::npos, error.GetDescription(false).find(
                                          L"'!((accessFlags & AccessFlags::WOW64_32) == AccessFlags::WOW64_32 && "
                                          L"(accessFlags & AccessFlags::WOW64_64) == AccessFlags::WOW64_64)'"))
            << error.GetDescription(false);
    }
}

TEST_F(RegistryAccess, OpenGivesNullForMissingKeysAndCreateAlwaysWrites)
{
    // A null parent gives null without raising, so the result of a failed open can be passed on as
    // the next parent.
    EXPECT_EQ(nullptr, OpenKey(nullptr, L"SOFTWARE", AccessFlags::None));
    EXPECT_EQ(nullptr, CreateKey(nullptr, L"SOFTWARE", AccessFlags::None));
    EXPECT_EQ(nullptr, OpenKey(HKEY_CURRENT_USER, L"SOFTWARE\\VqxSystemTest\\Missing", AccessFlags::ReadOnly));

    // Read-only is dropped for creation: the key is made and can be written.
    const CSharedHKey created(CreateKey(HKEY_CURRENT_USER, L"SOFTWARE\\VqxSystemTest\\Made", AccessFlags::ReadOnly));
    ASSERT_TRUE(created);
    const DWORD one = 1;
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(created.get(), L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));

    // A key opened read-only refuses writes.
    const CSharedHKey readOnly(OpenKey(HKEY_CURRENT_USER, L"SOFTWARE\\VqxSystemTest\\Made", AccessFlags::ReadOnly));
    ASSERT_TRUE(readOnly);
    // The same value was written through the other handle just before, so the refusal comes from
    // the access this handle was opened with and not from the key's permissions.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExW(readOnly.get(), L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));

    // A parent handle that is not a key is a failure, not a missing key.
    const auto error = CatchVelo([] { OpenKey(reinterpret_cast<HKEY>(0x1234), L"x", AccessFlags::None); });
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), error.GetHResult());
    EXPECT_EQ(L"Velotra::Registry::OpenKey", SourceFunction(error));
}

TEST_F(RegistryAccess, TheLastOwnerClosesTheKey)
{
    // The raw handle is kept beside its owners so that it can be tested after they are gone; the
    // test itself must not close it.
    HKEY raw = CreateKey(HKEY_CURRENT_USER, kCompanyKey, AccessFlags::None);
    ASSERT_NE(nullptr, raw);
    {
        const CSharedHKey first(raw);
        {
            const CSharedHKey second = first;
        }
        // The copy has been destroyed but first still owns the handle, so the key must be open.
        EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr));
    }
    // Nothing opens another handle after the block, which could be given the same value and make
    // this query succeed.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr));
    // An owner without a key is false, which is how the other tests recognise a section that could
    // not be opened.
    const CSharedHKey none(nullptr);
    EXPECT_FALSE(none);
}

TEST_F(RegistryAccess, ProfileValuesByType)
{
    const std::wstring key = std::wstring(kCompanyKey) + L"\\App\\Section";
    const DWORD dword = 0x00010407;
    const wchar_t shortText[] = L"7";     // 4 bytes with the terminator
    const wchar_t longText[] = L"0x0807"; // 14 bytes
    // Right size but wrong type; the two bytes below have the right type but the wrong size. Each
    // must be refused for its own reason.
    const BYTE bytes4[] = {7, 4, 0, 0};
    const BYTE bytes2[] = {7, 4};
    SystemTest::SetRegistryValue(HKEY_CURRENT_USER, key, L"Dword", REG_DWORD, &dword, 4);
    SystemTest::SetRegistryValue(HKEY_CURRENT_USER, key, L"ShortSz", REG_SZ, shortText, sizeof(shortText));
    SystemTest::SetRegistryValue(HKEY_CURRENT_USER, key, L"LongSz", REG_SZ, longText, sizeof(longText));
    SystemTest::SetRegistryValue(HKEY_CURRENT_USER, key, L"Binary", REG_BINARY, bytes4, sizeof(bytes4));
    SystemTest::SetRegistryValue(HKEY_CURRENT_USER, key, L"ShortDword", REG_DWORD, bytes2, sizeof(bytes2));

    const CSharedHKey section = OpenSectionKey(TestLocation(HKEY_CURRENT_USER), true);
    ASSERT_TRUE(section);
    EXPECT_EQ(0x00010407u, GetProfileUInt(section.get(), L"Dword", 5));
    EXPECT_EQ(5u, GetProfileUInt(section.get(), L"Missing", 5));
    // A null key counts as a missing value and gives the default, so a section that doesn't exist
    // needs no check by the caller. The default -1 comes back as its unsigned equivalent.
    EXPECT_EQ(0xFFFFFFFFu, GetProfileUInt(nullptr, L"Dword", -1));

    // The code depends on whether the data fits into the 4 bytes of a DWORD. The 14 bytes of
    // LongSz don't fit, so the read itself fails with ERROR_MORE_DATA; the others fit and are
    // refused afterwards for their type or size.
    const struct
    {
        const wchar_t* name;
        LONG code;
    } failures[] = {
        {L"ShortSz", ERROR_INVALID_DATA},
        {L"LongSz", ERROR_MORE_DATA},
        {L"Binary", ERROR_INVALID_DATA},
        {L"ShortDword", ERROR_INVALID_DATA}, // two bytes are no REG_DWORD
    };
    for (const auto& f : failures)
    {
        const auto error = CatchVelo([&] { GetProfileUInt(section.get(), f.name, 0); });
        EXPECT_EQ(HRESULT_FROM_WIN32(f.code), error.GetHResult()) << f.name;
        EXPECT_EQ(L"Velotra::Registry::GetProfileUInt", SourceFunction(error)) << f.name;
    }
    // Opens the section and reads the value in one call, with 0 as the default for a missing one.
    EXPECT_EQ(0x00010407u, GetSettingUInt(TestLocation(HKEY_CURRENT_USER), L"Dword"));
    ProfileLocation prefixed = TestLocation(HKEY_CURRENT_USER);
    // "Short" and "Sz" together name the ShortSz value, whose type raises. Without the prefix the
    // entry "Sz" would simply be missing and give 0, so the exception proves that the prefix was
    // used.
    prefixed.entryPrefix = L"Short";
    EXPECT_THROW(GetSettingUInt(prefixed, L"Sz"), Velotra::CVeloException) << "the prefix leads the entry name";
}

// A failed registry call carries its own Win32 code: the thread's COM error
// object belongs to some other call and is neither taken nor consumed.
TEST_F(RegistryAccess, FailuresLeaveTheThreadsErrorObjectAlone)
{
    const std::wstring key = std::wstring(kCompanyKey) + L"\\App\\Section";
    const wchar_t longText[] = L"0x0807";
    SystemTest::SetRegistryValue(HKEY_CURRENT_USER, key, L"LongSz", REG_SZ, longText, sizeof(longText));
    const CSharedHKey section = OpenSectionKey(TestLocation(HKEY_CURRENT_USER), true);
    ASSERT_TRUE(section);

    // The COM error object belongs to a thread, so the test plants one on a thread of its own. The
    // section key was opened before and can be used from there, as registry handles are valid in
    // the whole process.
    SystemTest::OnNewThread([&] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            // The inner block releases these pointers before CoUninitialize runs.
            Microsoft::WRL::ComPtr<ICreateErrorInfo> create;
            ASSERT_EQ(S_OK, CreateErrorInfo(create.GetAddressOf()));
            create->SetDescription(const_cast<LPOLESTR>(L"an unrelated failure"));
            create->SetSource(const_cast<LPOLESTR>(L"an unrelated source"));
            create->SetHelpContext(0);
            Microsoft::WRL::ComPtr<IErrorInfo> pending;
            ASSERT_EQ(S_OK, create.As(&pending));
            // From here the unrelated error is pending on this thread, as if an earlier COM call
            // had left it behind.
            ASSERT_EQ(S_OK, SetErrorInfo(0, pending.Get()));

            const auto error = CatchVelo([&] { GetProfileUInt(section.get(), L"LongSz", 0); });
            EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MORE_DATA), error.GetHResult());
            EXPECT_EQ(std::wstring::npos, error.GetDescription(false).find(L"unrelated"))
                << error.GetDescription(false);
            EXPECT_EQ(L"Velotra::Registry::GetProfileUInt", SourceFunction(error));

            Microsoft::WRL::ComPtr<IErrorInfo> still;
            // GetErrorInfo hands over the pending object and clears it. Getting the same pointer
            // back shows that the failed read neither consumed nor replaced it.
            EXPECT_EQ(S_OK, GetErrorInfo(0, still.GetAddressOf()));
            EXPECT_EQ(pending.Get(), still.Get());
        }
        CoUninitialize();
    });
}

TEST_F(RegistryAccess, ReadingCreatesTheCompanyKeyBelowTheUserOnly)
{
    // Even a read of a missing value leaves the company key behind below the user root, but not
    // the application key under it.
    EXPECT_EQ(0u, GetSettingUInt(TestLocation(HKEY_CURRENT_USER), L"Missing"));
    EXPECT_TRUE(SystemTest::RegistryKeyExists(HKEY_CURRENT_USER, kCompanyKey));
    EXPECT_FALSE(SystemTest::RegistryKeyExists(HKEY_CURRENT_USER, std::wstring(kCompanyKey) + L"\\App"));

    EXPECT_EQ(0u, GetSettingUInt(TestLocation(HKEY_LOCAL_MACHINE), L"Missing"));
    EXPECT_FALSE(SystemTest::RegistryKeyExists(HKEY_LOCAL_MACHINE, kCompanyKey));

    // Opening for writing creates level by level; an empty section is the application key.
    const CSharedHKey application = OpenSectionKey(TestLocation(HKEY_CURRENT_USER, L""), false);
    ASSERT_TRUE(application);
    EXPECT_TRUE(SystemTest::RegistryKeyExists(HKEY_CURRENT_USER, std::wstring(kCompanyKey) + L"\\App"));
    // Opened for reading, a missing section below the machine root gives an empty owner, and no
    // level is created on the way.
    EXPECT_FALSE(OpenSectionKey(TestLocation(HKEY_LOCAL_MACHINE), true));
}

TEST_F(RegistryAccess, ViewsSelectTheRegistryHalf)
{
    // The 32-bit view of HKLM\SOFTWARE is redirected to Wow6432Node.
    SystemTest::SetRegistryDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\VqxSystemTest\\App\\Section", L"V", 32);
    // Each value is the number of its registry half, so a wrong result tells which half was read.
    SystemTest::SetRegistryDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VqxSystemTest\\App\\Section", L"V", 64);
    ProfileLocation location = TestLocation(HKEY_LOCAL_MACHINE);
    // View 1 selects the 32-bit half and view 2 the 64-bit one. 0 and the undefined 7 both give
    // what the plain path gives, here the 64-bit half.
    const struct
    {
        std::uint32_t view;
        std::uint32_t value;
    } cases[] = {{0, 64}, {1, 32}, {2, 64}, {7, 64}};
    for (const auto& c : cases)
    {
        location.view = c.view;
        EXPECT_EQ(c.value, GetSettingUInt(location, L"V")) << "view " << c.view;
    }
    // The fixture deletes only the company key on the plain path, so the redirected one has to be
    // removed here.
    SystemTest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\VqxSystemTest");
}

TEST_F(RegistryAccess, DeleteSubKeyRemovesTreesAndToleratesMissingOnes)
{
    const std::wstring app = std::wstring(kCompanyKey) + L"\\App";
    // Sets up a nested key, a sibling and a value in the application key itself, so that each
    // deletion can be checked for what it removes and what it leaves.
    SystemTest::SetRegistryDword(HKEY_CURRENT_USER, app + L"\\Section\\Deep", L"V", 1);
    SystemTest::SetRegistryDword(HKEY_CURRENT_USER, app + L"\\Other", L"V", 1);
    SystemTest::SetRegistryDword(HKEY_CURRENT_USER, app, L"AppValue", 1);

    EXPECT_NO_THROW(DeleteSubKey(TestLocation(HKEY_CURRENT_USER), L"NoSuchKey"));
    // An empty name deletes the section with everything below it, so Deep goes too while the
    // sibling Other stays.
    DeleteSubKey(TestLocation(HKEY_CURRENT_USER), L""); // the location's section
    EXPECT_FALSE(SystemTest::RegistryKeyExists(HKEY_CURRENT_USER, app + L"\\Section"));
    EXPECT_TRUE(SystemTest::RegistryKeyExists(HKEY_CURRENT_USER, app + L"\\Other"));

    // No name and no section: the application key is emptied and stays.
    DeleteSubKey(TestLocation(HKEY_CURRENT_USER, L""), L"");
    EXPECT_TRUE(SystemTest::RegistryKeyExists(HKEY_CURRENT_USER, app));
    EXPECT_FALSE(SystemTest::RegistryKeyExists(HKEY_CURRENT_USER, app + L"\\Other"));
    // The stored value was 1, so reading 0 shows that emptying the application key removes its
    // values along with its subkeys.
    EXPECT_EQ(0u, GetSettingUInt(TestLocation(HKEY_CURRENT_USER, L""), L"AppValue"));
}

TEST(RegistryIni, ReadsIntegersFromIniFilesAndChecksTheFileName)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"vqxsystemtest.ini";
    {
        // The stream is closed at the end of this block, so the text is in the file before the
        // first read.
        std::ofstream ini(file.c_str());
        ini << "[Section]\nAnswer=42\nPrefixedAnswer=43\nText=abc\n";
    }
    // With an empty company name the application member is taken as the path of an INI file and
    // the section is looked up there.
    const ProfileLocation location{HKEY_CURRENT_USER, L"", file, L"Section", L"", 0};
    EXPECT_EQ(42u, GetSettingUInt(location, L"Answer"));
    EXPECT_EQ(0u, GetSettingUInt(location, L"Missing"));
    // Text that is no number reads as 0 here, unlike a registry value of the wrong type, which
    // raises.
    EXPECT_EQ(0u, GetSettingUInt(location, L"Text"));
    // The prefix is put before the entry name for INI files too: "Prefixed" and "Answer" find the
    // line with 43.
    EXPECT_EQ(43u,
              GetSettingUInt(ProfileLocation{HKEY_CURRENT_USER, L"", file, L"Section", L"Prefixed", 0}, L"Answer"));
    EXPECT_EQ(9u, GetINIInt(file, L"Section", L"Missing", 9));
    DeleteFileW(file.c_str());

    // 260 characters is the longest name accepted. No such file exists, so the default 3 shows
    // that the name passed the check and the lookup ran; one character more is refused below.
    const std::wstring exactly260(260, L'x');
    EXPECT_EQ(3u, GetINIInt(exactly260, L"Section", L"Answer", 3));
    // The expected texts are the failed conditions as the error message quotes them, so rewording
    // a condition in the library means changing it here as well.
    const struct
    {
        std::wstring name;
        const wchar_t* condition;
    } refused[] = {
        {L"", L"'cstrApplication != _T(\"\")'"},
        {std::wstring(261, L'x'), L"'cstrApplication.GetLength() <= _MAX_PATH'"},
    };
    for (const auto& r : refused)
    {
        const auto error = CatchVelo([&] { GetINIInt(r.name, L"Section", L"Answer", 0); });
        EXPECT_EQ(VELO_E_INTERNAL, error.GetHResult());
        EXPECT_EQ(L"Velotra::Registry::GetINIInt", SourceFunction(error));
        EXPECT_NE(std::wstring::npos, error.GetDescription(false).find(r.condition)) << error.GetDescription(false);
    }
}
