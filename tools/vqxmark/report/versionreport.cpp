/*
 * Reports which copies of two COM DLLs are registered and how their versions compare with the
 * tool's. For each DLL, DllLine finds the server's path in the registry, checks that the file
 * exists and then reads its version resource. A failed lookup becomes wording in the report
 * instead of an error, so one DLL's trouble does not hide the other's line. No COM object is
 * created.
 */
#include "report/versionreport.h"

#include "vqxinterfaces.h"

#include "text/velotext.h"

#include <windows.h>

#include <vector>

namespace Velotra::Mark
{
namespace
{

// The registered server of a class, from the process's own registry view; empty when none.
std::wstring RegisteredServer(const GUID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 are enough.
    wchar_t id[40] = {};
    StringFromGUID2(clsid, id, 40);
    const std::wstring key = std::wstring(L"CLSID\\") + id + L"\\InprocServer32";
    DWORD bytes = 0;
    // The first call only asks for the size in bytes of the key's default value, which is where
    // COM keeps the server's path.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return L"";
    std::wstring path(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes) !=
        ERROR_SUCCESS)
        return L"";
    // The size counts the terminator too: a path of 8 characters comes as 18 bytes and makes a
    // string of 9. Without the cut, the null would stay inside the report's line.
    path.resize(wcsnlen(path.c_str(), path.size()));
    return path;
}

// "1.0.1" from the file's version resource (the fourth field when it is not 0); empty when it has none.
std::wstring FileVersion(const std::wstring& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return L"";
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block holds the fixed version numbers. info points into block, so it is valid only
    // while block lives.
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
        return L"";
    // Each DWORD packs two fields of 16 bits: 0x00010000 and 0x00010002 read as 1.0.1, with 2 as
    // the fourth field.
    std::wstring text = Text::FormatString(L"%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                                           HIWORD(info->dwFileVersionLS));
    if (LOWORD(info->dwFileVersionLS) != 0)
        text += L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
    return text;
}

std::wstring DllLine(const wchar_t* name, const GUID& clsid, const std::wstring& toolVersion)
{
    const std::wstring server = RegisteredServer(clsid);
    if (server.empty())
        return std::wstring(name) + L": not registered (register it as administrator with regsvr32 " + name + L")\n";
    if (GetFileAttributesW(server.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::wstring(name) + L": registered as " + server + L", but that file is missing\n";
    const std::wstring version = FileVersion(server);
    std::wstring line = std::wstring(name) + L" " + (version.empty() ? L"(no version)" : version) + L": " + server;
    if (version != toolVersion)
        line += L" (differs from vqxmark " + toolVersion + L")";
    return line + L"\n";
}

} // namespace

std::wstring VersionText(const std::wstring& toolVersion)
{
    return L"vqxmark " + toolVersion + L"\n" +
           DllLine(L"VqxChangeDetection.dll", CLSID_VqxChangeDetection, toolVersion) +
           DllLine(L"VqxComponents.dll", CLSID_VqxMemAllocator, toolVersion);
}

} // namespace Velotra::Mark
