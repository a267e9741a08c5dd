/*
 * Builds the wording of error messages from system codes, falling back to the bare number when no
 * message is found. NotRegisteredText and IsNotRegisteredText share one suffix, so a failure can
 * be recognised later from its text alone.
 */
#include "console/usertext.h"

#include "diagnostics/errortext.h"
#include "diagnostics/veloexception.h"
#include "text/velotext.h"

namespace Velotra::Mark
{
namespace
{

// Strips the ending so that a number or more text can follow the message on the same line.
std::wstring Trimmed(std::wstring text)
{
    while (!text.empty() && (text.back() == L'.' || text.back() == L' ' || text.back() == L'\n'))
        text.pop_back();
    return text;
}

} // namespace

std::wstring Win32ErrorText(DWORD error)
{
    std::wstring text = Trimmed(GetSystemMessage(error));
    if (text.empty())
        text = Text::FormatString(L"system error %lu", static_cast<unsigned long>(error));
    return text;
}

std::wstring HResultText(HRESULT hr)
{
    std::wstring text = Trimmed(GetSystemMessage(static_cast<DWORD>(hr)));
    // DirectShow's messages are in quartz.dll, not in the system's own table, so it is asked
    // second.
    if (text.empty())
        text = Trimmed(GetSystemMessage(static_cast<DWORD>(hr), L"quartz.dll"));
    if (text.empty())
        return Text::FormatString(L"error 0x%08X", static_cast<unsigned>(hr));
    return Text::FormatString(L"%s (0x%08X)", text, static_cast<unsigned>(hr));
}

std::wstring FailureText(const std::wstring& text, HRESULT hr)
{
    if (HRESULT_FACILITY(hr) == HRESULT_FACILITY(VELO_E_FAIL))
        return text;
    return text + L": " + HResultText(hr);
}

namespace
{

const wchar_t kNotRegistered[] = L" is not registered";

} // namespace

std::wstring NotRegisteredText(const std::wstring& what)
{
    return what + kNotRegistered;
}

bool IsNotRegisteredText(const std::wstring& text)
{
    const std::size_t length = std::char_traits<wchar_t>::length(kNotRegistered);
    // The size check comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= length && text.compare(text.size() - length, length, kNotRegistered) == 0;
}

std::wstring RegisterHint()
{
    return L"register both DLLs once, as administrator: run install.cmd in the folder of vqxmark.exe (the "
           L"DLLs of a build: regsvr32 VqxComponents.dll, then regsvr32 VqxChangeDetection.dll)";
}

} // namespace Velotra::Mark
