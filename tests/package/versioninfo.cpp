// vqxversioninfo FILE...: prints the version resource of each file, one line
// per file, as the package test compares it with vqxmark --version:
//   FILE|fixed file version|fixed product version|FileVersion|ProductVersion|
//   CompanyName|ProductName|OriginalFilename|FileDescription
// Exits 1 when a file has no version resource.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::string Utf8(const std::wstring& text)
{
    // The first call only measures. The length excludes the terminator, so the string gets none
    // counted in; empty text gives size 0 and an empty result.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Fixed(DWORD high, DWORD low)
{
    // Each DWORD packs two 16-bit parts, the higher first: 0x00020005 and 0x0001000C give
    // 2.5.1.12.
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." + std::to_wstring(HIWORD(low)) +
           L"." + std::to_wstring(LOWORD(low));
}

// The named string of the first translation the resource lists.
std::wstring StringValue(const std::vector<BYTE>& block, const wchar_t* name)
{
    struct Translation
    {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation))
        return L"(no translation)";
    wchar_t path[128];
    // String tables are keyed by language and code page as eight hex digits: 0x0409 and 0x04B0
    // lead to \StringFileInfo\040904b0\FileVersion.
    _snwprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].codePage, name);
    // _snwprintf leaves a cut path unterminated.
    path[127] = L'\0';
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &size) || size == 0)
        return L"(missing)";
    return value;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i)
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(argv[i], &handle);
        // fixed and the strings found later point into this block, so it must live until the line
        // is built.
        std::vector<BYTE> block(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        // The order matters: each call needs the result of the one before, and a size of 0 leaves
        // no block to read into.
        if (size == 0 || !GetFileVersionInfoW(argv[i], 0, size, block.data()) ||
            !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
            fixedSize < sizeof(VS_FIXEDFILEINFO))
        {
            // One bad file does not end the run: it gets its own line, and the exit code turns to
            // 1 and stays there.
            std::fprintf(stdout, "%s|no version resource\n", Utf8(argv[i]).c_str());
            status = 1;
            continue;
        }
        std::wstring line = std::wstring(argv[i]) + L"|" + Fixed(fixed->dwFileVersionMS, fixed->dwFileVersionLS) +
                            L"|" + Fixed(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        // The order is that of the output columns. A missing string puts a placeholder in its
        // column and leaves the exit code alone.
        for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"CompanyName", L"ProductName",
                                    L"OriginalFilename", L"FileDescription"})
            line += L"|" + StringValue(block, name);
        std::fprintf(stdout, "%s\n", Utf8(line).c_str());
    }
    return status;
}
