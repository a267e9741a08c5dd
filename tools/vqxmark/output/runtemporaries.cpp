#include "output/runtemporaries.h"

#include "uniqueresource.h"

#include <atomic>
#include <cstdint>
#include <cwchar>

namespace Velotra::Mark
{
namespace
{

// The target's name as the temporary names carry it: cut so that the
// temporary's name (about 50 characters more) stays within a file name's 255.
constexpr std::size_t kMaxNameInTemporary = 190;

std::atomic<unsigned> g_count{0};

struct RunId
{
    DWORD pid = 0;
    std::uint64_t start = 0; // FILETIME
};

std::uint64_t Ticks(const FILETIME& time)
{
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

const RunId& ThisRun()
{
    static const RunId run = [] {
        FILETIME created{}, exited{}, kernel{}, user{};
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        return RunId{GetCurrentProcessId(), Ticks(created)};
    }();
    return run;
}

// A run whose process no longer exists, or whose id now belongs to a process
// started at another time. A process that cannot be asked counts as alive.
bool RunEnded(const RunId& run)
{
    if (run.pid == ThisRun().pid && run.start == ThisRun().start)
        return false;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, run.pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no process has that id
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD code = 0;
    if (!GetProcessTimes(process.Get(), &created, &exited, &kernel, &user))
        return false;
    return Ticks(created) != run.start ||
           (GetExitCodeProcess(process.Get(), &code) && code != static_cast<DWORD>(STILL_ACTIVE));
}

std::wstring FolderPrefix(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == L':')
        return path.substr(0, 2);
    return L"";
}

// ".NAME.vqx-": the start of every temporary name of target.
std::wstring Stem(const std::wstring& target)
{
    const std::wstring name = target.substr(FolderPrefix(target).size());
    return L"." + name.substr(0, kMaxNameInTemporary) + L".vqx-";
}

const wchar_t* Suffix(TemporaryKind kind)
{
    return kind == TemporaryKind::Writing ? L".tmp" : L".old";
}

std::wstring Hex16(std::uint64_t value)
{
    std::wstring text(16, L'0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = L"0123456789ABCDEF"[value & 15];
    return text;
}

// "PID-START-N.tmp" (or ".old"): what follows the stem.
std::wstring Rest(const RunId& run, unsigned count, TemporaryKind kind)
{
    return std::to_wstring(run.pid) + L"-" + Hex16(run.start) + L"-" + std::to_wstring(count) + Suffix(kind);
}

// The run and the kind of a name's rest; false unless the rest is exactly
// what Rest makes of them.
bool ParseRest(const std::wstring& rest, RunId& run, TemporaryKind& kind)
{
    const std::size_t dash = rest.find(L'-');
    if (dash == std::wstring::npos || dash == 0 || dash > 10 || rest.size() < dash + 1 + 16 + 2 + 4)
        return false;
    run.pid = static_cast<DWORD>(std::wcstoul(rest.substr(0, dash).c_str(), nullptr, 10));
    run.start = std::wcstoull(rest.substr(dash + 1, 16).c_str(), nullptr, 16);
    const std::wstring count = rest.substr(dash + 18, rest.size() - dash - 18 - 4);
    if (count.empty() || count.size() > 9)
        return false;
    kind = rest.compare(rest.size() - 4, 4, L".old") == 0 ? TemporaryKind::Older : TemporaryKind::Writing;
    return Rest(run, static_cast<unsigned>(std::wcstoul(count.c_str(), nullptr, 10)), kind) == rest;
}

} // namespace

std::wstring CreateTemporaryBeside(const std::wstring& target, TemporaryKind kind)
{
    const std::wstring base = FolderPrefix(target) + Stem(target);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::wstring path = base + Rest(ThisRun(), ++g_count, kind);
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
        {
            CloseHandle(file);
            return path;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return L"";
    }
    return L"";
}

void RemoveLeftoversBeside(const std::wstring& target)
{
    const std::wstring folder = FolderPrefix(target);
    const std::wstring stem = Stem(target);
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder + stem + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    const bool targetThere = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    do
    {
        const std::wstring name = data.cFileName;
        RunId run;
        TemporaryKind kind = TemporaryKind::Writing;
        // The pattern also matches the names of longer targets that start alike.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || name.size() <= stem.size() ||
            CompareStringOrdinal(name.c_str(), static_cast<int>(stem.size()), stem.c_str(),
                                 static_cast<int>(stem.size()), TRUE) != CSTR_EQUAL ||
            !ParseRest(name.substr(stem.size()), run, kind))
            continue;
        if ((kind == TemporaryKind::Writing || targetThere) && RunEnded(run))
            DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

} // namespace Velotra::Mark
