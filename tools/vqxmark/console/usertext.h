#pragma once
// Texts for the person at the command line: system errors in words, and
// what to do when the filter's DLLs are not registered.

#include <windows.h>

#include <string>

namespace Velotra::Mark
{

// The system's message for a Win32 error code, without a trailing period.
std::wstring Win32ErrorText(DWORD error);

// The system's message for an HRESULT with its number: "text (0x80040217)".
std::wstring HResultText(HRESULT hr);

// text, then what hr says: "text: The pipe has been ended (0x8007006D)";
// text alone for the library's own codes (facility 0x43), which text says.
std::wstring FailureText(const std::wstring& text, HRESULT hr);

// "<what> is not registered": the failure of one input; RegisterHint says
// how to mend it, once per run.
std::wstring NotRegisteredText(const std::wstring& what);
bool IsNotRegisteredText(const std::wstring& text);
// How to register both DLLs: install.cmd of the release folder, or regsvr32.
std::wstring RegisterHint();

} // namespace Velotra::Mark
