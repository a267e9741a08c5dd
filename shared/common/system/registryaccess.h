#pragma once
// Settings in the registry (SOFTWARE\company\application\section below a root
// key) or in an INI file, addressed by a ProfileLocation. Keys are held by
// shared owning handles. A missing key or value is never an error: opening
// gives a null key and reading gives the default; every other failure raises.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Velotra::Registry
{

enum class AccessFlags : std::uint32_t
{
    None = 0,     // read and write, create where asked, the process's own view
    ReadOnly = 1, // read only; never create
    WOW64_32 = 2, // the 32-bit registry view
    WOW64_64 = 4, // the 64-bit registry view
};

constexpr AccessFlags operator|(AccessFlags a, AccessFlags b)
{
    return static_cast<AccessFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr AccessFlags operator&(AccessFlags a, AccessFlags b)
{
    return static_cast<AccessFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr AccessFlags operator~(AccessFlags a)
{
    return static_cast<AccessFlags>(~static_cast<std::uint32_t>(a));
}

// Where a setting lives. An empty company selects the INI file named by
// application, with section as the INI section.
struct ProfileLocation
{
    HKEY root = nullptr;
    std::wstring company;
    std::wstring application;
    std::wstring section;     // empty: the application key itself
    std::wstring entryPrefix; // put in front of every entry name
    std::uint32_t view = 0;   // 0 own view, 1 the 32-bit view, 2 the 64-bit view
};

// A shared owning handle of one registry key; the last owner closes it.
class CSharedHKey
{
public:
    struct CHKeyDeleter
    {
        void operator()(HKEY key) const noexcept;
    };

    CSharedHKey() = default;
    // Takes ownership; when the handle cannot be built the key is closed
    // before the failure passes on.
    explicit CSharedHKey(HKEY key);

    HKEY get() const { return m_key.get(); }
    explicit operator bool() const { return m_key != nullptr; }

private:
    std::shared_ptr<HKEY__> m_key;
};

// The registry access mask for the flags; both view flags together raise.
REGSAM FromAccessFlags(AccessFlags flags);

HKEY OpenKey(HKEY parent, const std::wstring& name, AccessFlags flags);
HKEY CreateKey(HKEY parent, const std::wstring& name, AccessFlags flags);
void CloseKey(HKEY key);

std::uint32_t GetProfileUInt(HKEY key, const std::wstring& name, std::int32_t defaultValue);
std::uint32_t GetINIInt(const std::wstring& fileName, const std::wstring& section, const std::wstring& entry,
                        std::int32_t defaultValue);

CSharedHKey OpenCompanyKey(const ProfileLocation& location);
CSharedHKey OpenApplicationKey(const ProfileLocation& location, bool readOnly);
CSharedHKey OpenSectionKey(const ProfileLocation& location, bool readOnly);

// Deletes the key tree name (or, for an empty name, the location's section)
// below the application key; a missing key counts as deleted.
void DeleteSubKey(const ProfileLocation& location, const std::wstring& name);

// The setting's REG_DWORD (or INI integer); 0 when missing.
std::uint32_t GetSettingUInt(const ProfileLocation& location, const std::wstring& entry);

} // namespace Velotra::Registry
