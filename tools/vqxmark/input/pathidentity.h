#pragma once
// Whether two paths name one file, as Windows decides it: the full path
// (relative parts and "." and ".." resolved against the working folder), its
// short 8.3 names made long where the file system has them, compared without
// case; and for files that exist, better still, the file itself (volume and
// file index), which also sees hard links and other routes to it.

#include <windows.h>

#include <cstdint>
#include <string>

namespace Velotra::Mark
{

struct PathIdentity
{
    std::wstring name;   // the full path with long names, as shown in messages
    bool exists = false; // the file exists: volume and index identify it
    DWORD volume = 0;
    std::uint64_t index = 0;
};

PathIdentity IdentifyPath(const std::wstring& path);

// Orders names as the file system compares them (ordinal, without case).
struct NameLess
{
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

} // namespace Velotra::Mark
