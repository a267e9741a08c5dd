#include "input/pathidentity.h"

#include "uniqueresource.h"

namespace Velotra::Mark
{
namespace
{

std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size)
        return path;
    full.resize(got);
    return full;
}

// The long form of an existing path; "" when there is none.
std::wstring LongPath(const std::wstring& path)
{
    const DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (size == 0)
        return L"";
    std::wstring longer(size, L'\0');
    const DWORD got = GetLongPathNameW(path.c_str(), longer.data(), size);
    if (got == 0 || got >= size)
        return L"";
    longer.resize(got);
    return longer;
}

// The path with long names: of the path itself when it exists, else of its
// folder with the last name as given (a file not made yet).
std::wstring LongNames(const std::wstring& full)
{
    if (std::wstring longer = LongPath(full); !longer.empty())
        return longer;
    const std::size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == full.size())
        return full;
    const std::wstring folder = LongPath(full.substr(0, slash + 1));
    return folder.empty() ? full : folder + (folder.back() == L'\\' ? L"" : L"\\") + full.substr(slash + 1);
}

} // namespace

PathIdentity IdentifyPath(const std::wstring& path)
{
    PathIdentity identity;
    identity.name = LongNames(FullPath(path));
    // No access asked: attributes only, whoever holds the file open.
    const HANDLE opened =
        CreateFileW(identity.name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const UniqueHandle file(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file && GetFileInformationByHandle(file.Get(), &info))
    {
        identity.exists = true;
        identity.volume = info.dwVolumeSerialNumber;
        identity.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
    return identity;
}

bool NameLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

} // namespace Velotra::Mark
