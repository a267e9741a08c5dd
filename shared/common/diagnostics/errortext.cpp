/*
 * Turns HRESULTs, Win32 codes and NTSTATUS values into readable text by asking one message source
 * after another until one answers. GetErrorText sets that order: storage and Win32 readings of the
 * code, the system table as given, the .NET resource library, then ntdll. An empty string means
 * "nothing found" between the steps, so a failed lookup simply moves on to the next. The .NET step
 * locates its library through the registry: install root plus a version subkey. FormatHRESULT
 * works without these lookups and splits the number into its bit fields.
 */
#include "diagnostics/errortext.h"

#include "diagnostics/comerror.h"
#include "system/library.h"
#include "text/velotext.h"

#include <shlwapi.h>

#include <cwchar>
#include <vector>

namespace Velotra
{

namespace
{

constexpr const wchar_t* kDotNetKey = L"Software\\Microsoft\\.NETFramework";

// The .NET runtime's text for a code of its facility (19); empty otherwise.
std::wstring GetFormatStringFromResourceDLL(HRESULT hr) noexcept
{
    // Declared outside the guarded body, so when anything in there throws or returns early the
    // result is still a valid, empty text and the noexcept promise holds.
    std::wstring text;
    // Masks off the severity bits and the code: 0x80131500 leaves 0x00130000 and passes,
    // 0x80070005 leaves 0x00070000 and is turned away.
    if ((static_cast<DWORD>(hr) & 0x1FFF0000u) != 0x00130000u)
        return text;
    ComDiscard(VELO_HERE, [&] {
        std::vector<wchar_t> path(MAX_PATH, L'\0');
        const std::wstring directory = GetDotNetFrameworkDirectory();
        // Leaves room for the backslash and the terminator: at most 258 characters plus these two
        // fill the 260 of MAX_PATH.
        if (directory.empty() || directory.size() >= MAX_PATH - 1)
            return;
        wcscpy_s(path.data(), path.size(), directory.c_str());
        PathAddBackslashW(path.data());
        std::wstring file = path.data();
        file += L"mscorrc.dll";
        // The low 16 bits serve as the string id, so 0x80131500 looks up string 0x1500.
        text = LoadStringFromModuleFile(static_cast<UINT>(hr) & 0xFFFF, file);
    });
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}

// An open registry key, closed on every path.
class RegistryKey
{
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    // A copy would close the same key a second time.
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Call once per object: another successful open would overwrite the first handle, which then
    // is not closed.
    bool Open(HKEY parent, const wchar_t* subKey)
    {
        return RegOpenKeyExW(parent, subKey, 0, KEY_READ, &m_key) == ERROR_SUCCESS;
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

std::wstring WithBackslash(std::wstring path)
{
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    return path;
}

} // namespace

// NOLINTNEXTLINE(readability-function-size): one case per facility, a table read top to bottom
std::wstring GetFacilityName(unsigned facility)
{
    switch (facility)
    {
    case 0:
        return L"SYSTEM";
    case 1:
        return L"RPC";
    case 2:
        return L"DISPATCH";
    case 3:
        return L"STORAGE";
    case 4:
        return L"ITF";
    case 7:
        return L"WIN32";
    case 8:
        return L"WINDOWS";
    case 9:
        return L"SECURITY";
    case 10:
        return L"CONTROL";
    case 11:
        return L"CERT";
    case 12:
        return L"INTERNET";
    case 13:
        return L"NS";
    case 14:
        return L"MSMQ";
    case 15:
        return L"SETUPAPI";
    case 16:
        return L"SCARD";
    case 17:
        return L"COMPLUS";
    case 18:
        return L"AAF";
    case 19:
        return L"URT";
    case 20:
        return L"ACS";
    case 21:
        return L"DPLAY";
    case 22:
        return L"UMI";
    case 23:
        return L"SXS";
    case 24:
        return L"WINDOWS_CE";
    case 25:
        return L"HTTP";
    case 26:
        return L"COMMONLOG";
    case 27:
        return L"VIDEO";
    case 28:
        return L"FILTER_MANAGER";
    case 29:
        return L"MONITOR";
    case 30:
        return L"GRAPHICS_KERNEL";
    case 31:
        return L"USERMODE_FILTER_MANAGER";
    case 32:
        return L"BACKGROUNDCOPY";
    case 33:
        return L"WIA";
    case 34:
        return L"STATE_MANAGEMENT";
    case 35:
        return L"METADIRECTORY";
    case 36:
        return L"WINDOWSUPDATE";
    case 37:
        return L"DIRECTORYSERVICE";
    case 38:
        return L"GRAPHICS";
    case 39:
        return L"SHELL";
    case 40:
        return L"INK";
    case 41:
        return L"TPM_SOFTWARE";
    case 48:
        return L"PLA";
    case 49:
        return L"FVE";
    case 50:
        return L"FWP";
    case 51:
        return L"WINRM";
    case 52:
        return L"NDIS";
    case 53:
        return L"HYPERVISOR";
    case 54:
        return L"IPSEC";
    case 67:
        return L"Velotra";
    case 80:
        return L"WINDOWS_DEFENDER";
    default:
        return std::wstring();
    }
}

std::wstring FormatHRESULT(HRESULT hr)
{
    // Thirteen bits, without the severity and flag bits above them: 0x80070005 gives facility 7
    // and code 5, shown as "Facility: 7 (WIN32), Code: 5".
    const unsigned facility = (static_cast<unsigned>(hr) >> 16) & 0x1FFF;
    const unsigned code = static_cast<unsigned>(hr) & 0xFFFF;
    std::wstring name = GetFacilityName(facility);
    // An unlisted facility keeps the name empty, so no bare pair of parentheses appears after the
    // number.
    if (!name.empty())
        name = Text::FormatString(L" (%s)", name);
    return Text::FormatString(L"HResult: 0x%X, Facility: %d%s, Code: %d", static_cast<unsigned>(hr), facility, name,
                              code);
}

std::wstring GetSystemMessage(DWORD code, const wchar_t* moduleName)
{
    const CLibrary module(moduleName != nullptr ? moduleName : L"");
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    // When the module gives no handle, the lookup falls back to the system's table instead of
    // failing. Inserts are ignored because no arguments are passed, so placeholders such as %1
    // stay in the text.
    flags |= module.Handle() != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
    LPWSTR buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores the address of its own block through this
    // parameter, hence the cast; the block has to go back through LocalFree.
    const DWORD length = FormatMessageW(flags, module.Handle(), code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr)
        text.assign(buffer, length);
    if (buffer != nullptr)
        LocalFree(buffer);
    // Erasing the CR moves the LF to position p, so the search resumes behind it: "A\r\nB\r\n"
    // becomes "A\nB\n", and the loop below cuts it to "A\nB".
    for (size_t p = text.find(L"\r\n"); p != std::wstring::npos; p = text.find(L"\r\n", p + 1))
        text.erase(p, 1);
    while (!text.empty() && text.back() == L'\n')
        text.pop_back();
    return text;
}

std::wstring GetErrorText(DWORD code)
{
    std::wstring text;
    // Takes facility 7 with or without the failure bit, and the small plain codes 1 to 80.
    if ((code & 0x1FFF0000u) == 0x00070000u || (code >= 1 && code <= 80))
    {
        // The storage facility's wording is preferred: 5 and 0x80070005 both ask for 0x80030005
        // first.
        text = GetSystemMessage(0x80030000u | (code & 0xFFFF));
        if (!text.empty())
            return text;
        // A code with the top bit set is already a full HRESULT, and 1 is looked up as the plain
        // Win32 error. Others are wrapped, so 5 becomes 0x80070005.
        const bool asIs = code == 1 || static_cast<LONG>(code) <= 0;
        text = GetSystemMessage(asIs ? code : ((code & 0xFFFF) | 0x80070000u));
        if (!text.empty())
            return text;
    }
    text = GetSystemMessage(code);
    if (!text.empty())
        return text;
    text = GetFormatStringFromResourceDLL(static_cast<HRESULT>(code));
    if (!text.empty())
        return text;
    // Must precede the ntdll lookup, whose message for this code has placeholders that would stay
    // unfilled.
    if (code == 0xC0000005u)
        return L"Access Violation. An instruction referenced memory at an invalid address.";
    text = GetSystemMessage(code, L"ntdll.dll");
    if (!text.empty())
        return text;
    return Text::FormatString(L"Unable to retrieve any information about error code 0x%X", code);
}

std::wstring GetDotNetInstallRoot()
{
    RegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kDotNetKey))
        return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    DWORD type = 0;
    // In bytes, not characters. A value too long for the buffer makes the query fail and the root
    // comes back empty.
    DWORD size = sizeof(buffer);
    if (RegQueryValueExW(key.Get(), L"InstallRoot", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    // A string value that fills the buffer without its terminator is refused.
    const size_t count = size / sizeof(wchar_t);
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || count == 0 || wmemchr(buffer, L'\0', count) == nullptr)
        return std::wstring();
    return std::wstring(buffer);
}

std::wstring GetDotNetFrameworkDirectory()
{
    RegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kDotNetKey))
        return std::wstring();
    const std::wstring root = GetDotNetInstallRoot();
    if (root.empty())
        return std::wstring();
    // Used when no subkey looks like a version.
    std::wstring version = L"v1.0";
    for (DWORD index = 0;; ++index)
    {
        wchar_t name[MAX_PATH] = {};
        // The call overwrites this with the length of the name, so it has to be set again for each
        // subkey.
        DWORD length = MAX_PATH;
        const LONG result = RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // A failure other than a too-long name would repeat for every index.
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
            break;
        unsigned short major = 0;
        unsigned short minor = 0;
        // The two numbers only test the form and are not compared: the last matching subkey in
        // enumeration order wins. "v4.0.30319" matches and is kept whole, while a name without the
        // leading "v" is skipped.
        if (result == ERROR_SUCCESS && swscanf(name, L"v%hu.%hu", &major, &minor) == 2)
            version = name;
    }
    // The result has no trailing backslash, so a caller adds one before appending a file name.
    return WithBackslash(root) + version;
}

} // namespace Velotra
