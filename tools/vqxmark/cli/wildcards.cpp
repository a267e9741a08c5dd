/*
 * Turns a command-line pattern into a sorted list of file paths. HasWildcard only looks for the
 * pattern characters; ExpandWildcard runs the Win32 search, whose failure to start, as when
 * nothing matches, gives an empty list.
 */
#include "cli/wildcards.h"

#include <windows.h>

#include <algorithm>

namespace Velotra::Mark
{

bool HasWildcard(const std::wstring& argument)
{
    return argument.find_first_of(L"*?") != std::wstring::npos;
}

std::vector<std::wstring> ExpandWildcard(const std::wstring& pattern)
{
    std::vector<std::wstring> matches;
    const std::size_t slash = pattern.find_last_of(L"\\/:");
    // The search returns bare names, so the folder part is put back with its separator: "in\*.wav"
    // gives "in\", and "C:*.wav" gives "C:".
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash + 1);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return matches;
    do
    {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            matches.push_back(folder + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(matches.begin(), matches.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    return matches;
}

} // namespace Velotra::Mark
