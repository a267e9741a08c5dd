// What loading a module costs a fresh process: each figure is the median of
// several child processes, each timing one LoadLibrary of the module.
//   moduleload_bench [DLL [RUNS]]   DLL defaults to VqxChangeDetection.dll beside the bench
// One child kind per line:
//   cold      LoadLibrary as a host does it, its imports not yet loaded
//   warm      the module's imports loaded first: mapping, binding, static objects
//   mapped    imports loaded, the module mapped without binding or entry point
//   snapshot  the module loaded, then one more module snapshot of the process
//             walked to its end, as the module's static objects take their first
//   reserve   the module loaded, then one more block of the reserve's size
// warm - mapped is the module's entry with its static objects; the snapshot
// and the reserve show what two of those steps cost on their own.

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr int kDefaultRuns = 15;

double NowMs()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<unsigned char> ReadFileBytes(const std::wstring& path)
{
    std::vector<unsigned char> bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size))
    {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
            bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

// The names in the module's import directory, read from the file.
std::vector<std::string> ImportedModules(const std::wstring& path)
{
    std::vector<std::string> names;
    const std::vector<unsigned char> image = ReadFileBytes(path);
    if (image.size() < sizeof(IMAGE_DOS_HEADER))
        return names;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > image.size())
        return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    const auto fileOffset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
        {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return image.size();
    };
    const DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (std::size_t at = fileOffset(importRva); at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image.size();
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR))
    {
        const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + at);
        if (descriptor->Name == 0)
            break;
        const std::size_t name = fileOffset(descriptor->Name);
        if (name < image.size())
            names.emplace_back(reinterpret_cast<const char*>(image.data() + name),
                               strnlen(reinterpret_cast<const char*>(image.data() + name), image.size() - name));
    }
    return names;
}

constexpr std::size_t kReserveBytes = 5000000;

int Microseconds(double ms)
{
    return static_cast<int>(ms * 1000.0) + 1;
}

// The exit code is the time in microseconds.
int Snapshot()
{
    const double start = NowMs();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
    {
    }
    CloseHandle(snapshot);
    return Microseconds(NowMs() - start);
}

// The exit code is the time in microseconds.
int Reserve()
{
    const double start = NowMs();
    char* const block = new (std::nothrow) char[kReserveBytes];
    const double elapsed = NowMs() - start;
    if (block == nullptr)
        return 0;
    delete[] block;
    return Microseconds(elapsed);
}

// One load in this process; the exit code is its time in microseconds.
int Child(const std::wstring& kind, const std::wstring& dll)
{
    if (kind != L"cold")
    {
        for (const std::string& name : ImportedModules(dll))
        {
            if (LoadLibraryA(name.c_str()) == nullptr)
                return 0;
        }
    }
    if (kind == L"snapshot" || kind == L"reserve")
    {
        if (LoadLibraryExW(dll.c_str(), nullptr, 0) == nullptr)
            return 0;
        return kind == L"snapshot" ? Snapshot() : Reserve();
    }
    const DWORD flags = kind == L"mapped" ? DONT_RESOLVE_DLL_REFERENCES : 0;
    const double start = NowMs();
    const HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, flags);
    const double elapsed = NowMs() - start;
    if (module == nullptr)
        return 0;
    return Microseconds(elapsed);
}

double MedianChildMs(const std::wstring& self, const std::wstring& kind, const std::wstring& dll, int runs)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        std::wstring command = L"\"" + self + L"\" --child " + kind + L" \"" + dll + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return -1.0;
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (code == 0)
            return -1.0;
        times.push_back((code - 1) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::wstring OwnPath()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 4 && std::wcscmp(argv[1], L"--child") == 0)
        return Child(argv[2], argv[3]);

    const std::wstring self = OwnPath();
    std::wstring dll = argc > 1 ? argv[1] : self.substr(0, self.find_last_of(L"\\/") + 1) + L"VqxChangeDetection.dll";
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : kDefaultRuns;

    const double cold = MedianChildMs(self, L"cold", dll, runs);
    const double warm = MedianChildMs(self, L"warm", dll, runs);
    const double mapped = MedianChildMs(self, L"mapped", dll, runs);
    const double snapshot = MedianChildMs(self, L"snapshot", dll, runs);
    const double reserve = MedianChildMs(self, L"reserve", dll, runs);
    if (cold < 0 || warm < 0 || mapped < 0 || snapshot < 0 || reserve < 0)
    {
        std::fwprintf(stderr, L"moduleload_bench: cannot load %ls\n", dll.c_str());
        return 1;
    }
    std::wprintf(L"%ls, median of %d fresh processes each\n", dll.c_str(), runs);
    const double entry = warm - mapped;
    std::wprintf(L"cold LoadLibrary                 %7.2f ms\n", cold);
    std::wprintf(L"  imports loaded first           %7.2f ms  %.2f of cold\n", warm, warm / cold);
    std::wprintf(L"  mapped only, no entry          %7.2f ms  %.2f of cold\n", mapped, mapped / cold);
    std::wprintf(L"  entry and static objects       %7.2f ms  %.2f of cold\n", entry, entry / cold);
    std::wprintf(L"    a module snapshot, walked    %7.2f ms  %.2f of the entry\n", snapshot, snapshot / entry);
    std::wprintf(L"    a reserve-sized allocation   %7.3f ms  %.3f of the entry\n", reserve, reserve / entry);
    return 0;
}
