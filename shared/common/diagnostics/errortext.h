#pragma once
// Readable texts for HRESULTs, Win32 error codes and NTSTATUS values.

#include <windows.h>
#include <string>

namespace Velotra
{

// The facility's name from the library's table; empty for unlisted numbers.
std::wstring GetFacilityName(unsigned facility);

// "HResult: 0x%X, Facility: %d%s, Code: %d".
std::wstring FormatHRESULT(HRESULT hr);

// The best text any source has for the code; never empty.
std::wstring GetErrorText(DWORD code);

// The message table text (of the module when named, else the system's);
// empty when there is none. CR LF becomes LF, the trailing line feeds go.
std::wstring GetSystemMessage(DWORD code, const wchar_t* moduleName = nullptr);

// The .NET runtime's directory and install root from the registry; empty when missing.
std::wstring GetDotNetFrameworkDirectory();
std::wstring GetDotNetInstallRoot();

} // namespace Velotra
