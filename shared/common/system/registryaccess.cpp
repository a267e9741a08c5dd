/*
 * Reads settings from the registry or an INI file, and opens, creates and deletes the keys that
 * hold them. A section key is reached from the root through SOFTWARE, company and application,
 * each level opened below the one above with the same view flags. A level that is not found
 * becomes a null handle, which the levels below pass on, so a read ends in the default value.
 */
#include "system/registryaccess.h"

#include "diagnostics/veloraise.h"

#include <tchar.h>

using Velotra::Registry::AccessFlags;

namespace
{

REGSAM FromAccessFlags(AccessFlags accessFlags)
{
    VELO_CHECK(!((accessFlags & AccessFlags::WOW64_32) == AccessFlags::WOW64_32 &&
                 (accessFlags & AccessFlags::WOW64_64) == AccessFlags::WOW64_64));
    // ReadOnly with the 32-bit view (1 | 2 = 3) gives KEY_READ | KEY_WOW64_32KEY; without ReadOnly
    // the mask allows writing as well.
    REGSAM sam = (accessFlags & AccessFlags::ReadOnly) == AccessFlags::ReadOnly ? KEY_READ : KEY_READ | KEY_WRITE;
    if ((accessFlags & AccessFlags::WOW64_32) == AccessFlags::WOW64_32)
    {
        sam |= KEY_WOW64_32KEY;
    }
    if ((accessFlags & AccessFlags::WOW64_64) == AccessFlags::WOW64_64)
    {
        sam |= KEY_WOW64_64KEY;
    }
    return sam;
}

AccessFlags ViewFlags(const Velotra::Registry::ProfileLocation& location)
{
    switch (location.view)
    {
    case 1:
        return AccessFlags::WOW64_32;
    case 2:
        return AccessFlags::WOW64_64;
    default:
        return AccessFlags::None;
    }
}

// Opens (read-only flags) or creates the subkey below a held key.
Velotra::Registry::CSharedHKey OpenOrCreate(const Velotra::Registry::CSharedHKey& parent, const std::wstring& name,
                                            AccessFlags flags)
{
    const bool readOnly = (flags & AccessFlags::ReadOnly) == AccessFlags::ReadOnly;
    return Velotra::Registry::CSharedHKey(readOnly ? Velotra::Registry::OpenKey(parent.get(), name, flags)
                                                   : Velotra::Registry::CreateKey(parent.get(), name, flags));
}

// The INI file name as the checks of GetINIInt name it.
class IniFileName
{
public:
    explicit IniFileName(const std::wstring& name)
        : m_name(name)
    {
    }
    std::size_t GetLength() const { return m_name.size(); }
    bool operator!=(const wchar_t* other) const { return m_name != other; }

private:
    // Held by reference: the name must outlive this object, as it does in GetINIInt.
    const std::wstring& m_name;
};

} // namespace

namespace Velotra::Registry
{

void CSharedHKey::CHKeyDeleter::operator()(HKEY key) const noexcept
{
    try
    {
        CloseKey(key);
    }
    catch (...)
    {
        // A handle that cannot be closed while its owner is destroyed is
        // dropped: there is no caller left to tell.
    }
}

CSharedHKey::CSharedHKey(HKEY key)
    : m_key(key, CHKeyDeleter{}) // shared_ptr closes the key itself when its control block cannot be allocated
{
}

REGSAM FromAccessFlags(AccessFlags flags)
{
    // The leading :: picks the file-local function; unqualified, the name would find this one and
    // recurse without end.
    return ::FromAccessFlags(flags);
}

HKEY OpenKey(HKEY parent, const std::wstring& name, AccessFlags flags)
{
    if (parent == nullptr)
    {
        return nullptr;
    }
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(parent, name.c_str(), 0, ::FromAccessFlags(flags), &key);
    if (rc == ERROR_FILE_NOT_FOUND)
    {
        return nullptr;
    }
    if (rc != ERROR_SUCCESS)
    {
        // Raised as the Win32 code itself: its analysis leaves the thread's COM
        // error object, which belongs to another call, alone.
        VELO_RAISE(Velotra::CVeloException::FromHResult(static_cast<HRESULT>(rc)));
    }
    return key;
}

HKEY CreateKey(HKEY parent, const std::wstring& name, AccessFlags flags)
{
    // With ReadOnly left in, an existing key would be opened without the write access that callers
    // of this function expect.
    flags = flags & ~AccessFlags::ReadOnly;
    if (HKEY key = OpenKey(parent, name, flags))
    {
        return key;
    }
    if (parent == nullptr)
    {
        return nullptr;
    }
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, ::FromAccessFlags(flags),
                                    nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
    {
        VELO_RAISE(Velotra::CVeloException::FromHResult(static_cast<HRESULT>(rc)));
    }
    return key;
}

void CloseKey(HKEY key)
{
    // shared_ptr runs its deleter even for a null key it was given, so the null result of a failed
    // lookup ends up here.
    if (key == nullptr)
    {
        return;
    }
    const LONG rc = RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
    {
        VELO_RAISE(Velotra::CVeloException::FromHResult(static_cast<HRESULT>(rc)));
    }
}

std::uint32_t GetProfileUInt(HKEY key, const std::wstring& name, std::int32_t defaultValue)
{
    if (key == nullptr)
    {
        // A negative default comes back as its unsigned pattern: -1 becomes 4294967295.
        return static_cast<std::uint32_t>(defaultValue);
    }
    DWORD type = REG_NONE;
    DWORD value = 0;
    // On input the room in value, on output the bytes stored. Longer data, such as an eight-byte
    // REG_QWORD, makes the query itself fail and raises.
    DWORD size = sizeof(value);
    LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_FILE_NOT_FOUND)
    {
        return static_cast<std::uint32_t>(defaultValue);
    }
    // A REG_DWORD shorter than four bytes would leave part of the value unread.
    if (rc == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(value)))
    {
        rc = ERROR_INVALID_DATA;
    }
    if (rc != ERROR_SUCCESS)
    {
        VELO_RAISE(Velotra::CVeloException::FromHResult(static_cast<HRESULT>(rc)));
    }
    return value;
}

std::uint32_t GetINIInt(const std::wstring& fileName, const std::wstring& section, const std::wstring& entry,
                        std::int32_t defaultValue)
{
    const IniFileName cstrApplication(fileName);
    // An empty name raises, as does one longer than _MAX_PATH (260); exactly 260 characters still
    // pass.
    VELO_CHECK(cstrApplication != _T(""));
    VELO_CHECK(cstrApplication.GetLength() <= _MAX_PATH);
    return GetPrivateProfileIntW(section.c_str(), entry.c_str(), defaultValue, fileName.c_str());
}

CSharedHKey OpenCompanyKey(const ProfileLocation& location)
{
    AccessFlags flags = ViewFlags(location);
    if (location.root == HKEY_LOCAL_MACHINE)
    {
        // Below HKEY_LOCAL_MACHINE the company key is not created: when it is missing the result
        // is null, and so are the application and section keys.
        flags = flags | AccessFlags::ReadOnly;
    }
    const bool readOnly = (flags & AccessFlags::ReadOnly) == AccessFlags::ReadOnly;
    // The root is passed as a plain handle and not wrapped, so it is not closed here; the SOFTWARE
    // key closes when this function returns.
    const CSharedHKey software(readOnly ? OpenKey(location.root, L"SOFTWARE", flags)
                                        : CreateKey(location.root, L"SOFTWARE", flags));
    return OpenOrCreate(software, location.company, flags);
}

CSharedHKey OpenApplicationKey(const ProfileLocation& location, bool readOnly)
{
    // readOnly governs the application key alone; the company key's access follows from the root.
    const AccessFlags flags = ViewFlags(location) | (readOnly ? AccessFlags::ReadOnly : AccessFlags::None);
    return OpenOrCreate(OpenCompanyKey(location), location.application, flags);
}

CSharedHKey OpenSectionKey(const ProfileLocation& location, bool readOnly)
{
    const AccessFlags flags = ViewFlags(location) | (readOnly ? AccessFlags::ReadOnly : AccessFlags::None);
    // An empty section name opens the application key again, under a handle of its own.
    return OpenOrCreate(OpenApplicationKey(location, readOnly), location.section, flags);
}

void DeleteSubKey(const ProfileLocation& location, const std::wstring& name)
{
    // With both name and section empty the target stays empty, and the application key itself is
    // cleared.
    const std::wstring& target = name.empty() ? location.section : name;
    // Opened for writing, which creates a missing application key; null means that a level above
    // was not found, such as the company key below HKEY_LOCAL_MACHINE.
    const CSharedHKey key = OpenApplicationKey(location, false);
    if (!key)
    {
        return;
    }
    // No name: the documented form that empties the key of its values and subkeys.
    const LONG rc = RegDeleteTreeW(key.get(), target.empty() ? nullptr : target.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
    {
        VELO_RAISE(Velotra::CVeloException::FromHResult(static_cast<HRESULT>(rc)));
    }
}

std::uint32_t GetSettingUInt(const ProfileLocation& location, const std::wstring& entry)
{
    if (!location.company.empty())
    {
        // Opened read-only, so a missing section is not created and gives the default 0. With the
        // prefix Main, the entry Size reads the value MainSize.
        const CSharedHKey section = OpenSectionKey(location, true);
        return GetProfileUInt(section.get(), location.entryPrefix + entry, 0);
    }
    return GetINIInt(location.application, location.section, location.entryPrefix + entry, 0);
}

} // namespace Velotra::Registry
