/*
 * Turns a pattern and a typed argument list into text through the C runtime or FormatMessageW. The
 * pattern is first resolved, from a string resource if given by id, then checked against the
 * argument kinds, and only then are the slots laid out as a va_list and handed to one of the two
 * formatters. The check must come first, because the formatters read whatever the pattern asks for
 * and cannot tell how many slots exist.
 */
#include "text/velotext.h"

#include "diagnostics/veloraise.h"
#include "text/formatpattern.h"
#include "text/invalidparameterguard.h"
#include "text/resourcestring.h"

#include <atlexception.h>

#include <windows.h>
#include <climits>
#include <cstdarg>
#include <cwchar>
#include <type_traits>
#include <vector>

// The arguments reach the runtime as a va_list over 64-bit slots, which is
// how the 64-bit Windows calling convention lays out variadic arguments.
static_assert(sizeof(void*) == 8 && sizeof(va_list) == sizeof(char*), "64-bit Windows va_list");

namespace
{

using Velotra::TextOrId;
using Velotra::Text::FormatArg;

std::wstring FormatPrintf(const wchar_t* pattern, va_list args)
{
    std::wstring result;
    // Here va_list is a plain pointer passed by value, so measuring does not advance args and the
    // second pass can reuse it.
    const int n = _vscwprintf(pattern, args);
    if (n < 0)
        return result;
    if (n == INT_MAX)
        AtlThrow(E_INVALIDARG);
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1, L'\0');
    vswprintf_s(buffer.data(), buffer.size(), pattern, args);
    result.assign(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
    return result;
}

std::wstring FormatMessageStyle(const wchar_t* pattern, va_list args)
{
    std::wstring result;
    LPWSTR buffer = nullptr;
    // The system allocates the buffer and writes its address through the cast pointer; LocalFree
    // must release it.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, pattern, 0, 0,
                                        reinterpret_cast<LPWSTR>(&buffer), 0, &args);
    if (length != 0 && buffer != nullptr)
        result.assign(buffer, length);
    if (buffer != nullptr)
        LocalFree(buffer);
    return result;
}

std::wstring FormatStringV(bool messageStyle, TextOrId format, const FormatArg* args, size_t count)
{
    std::wstring pattern;
    // Number 0 and numbers above 65535 match neither branch, leave the pattern empty and give an
    // empty text.
    if (format.IsResourceId())
        pattern = Velotra::Text::LoadStringResource(format.Number(), Velotra::Text::StringSearchMode::MfcModules);
    else if (!format.IsNumber())
        pattern = format.Text();

    std::wstring result;
    if (pattern.empty())
        return result;

    using Velotra::Text::PatternCheck;
    const PatternCheck check = messageStyle ? Velotra::Text::CheckMessagePattern(pattern, args, count)
                                            : Velotra::Text::CheckPrintfPattern(pattern, args, count);
    if (check == PatternCheck::Rejected)
        return result;
    if (check == PatternCheck::ArgumentsMismatch)
    {
        VELO_RAISE(Velotra::CVeloException::InternalError(
                       L"Insufficient number of arguments or incorrect\nargument types for the %1 string:\n\n   '%2'")
                       .WithArgs(messageStyle ? L"FormatMessage" : L"printf format", pattern));
    }

    // The extra zero slot keeps data() valid when there are no arguments.
    std::vector<std::uint64_t> slots(count + 1, 0);
    for (size_t i = 0; i < count; ++i)
        slots[i] = args[i].slot;
    va_list list = reinterpret_cast<va_list>(slots.data());

    // Lives until the return, so it covers both passes of the printf formatter.
    Velotra::Text::CInvalidParameterGuard quietRuntime;
    result = messageStyle ? FormatMessageStyle(pattern.c_str(), list) : FormatPrintf(pattern.c_str(), list);
    return result;
}

} // namespace

namespace Velotra::Text::Detail
{

std::wstring FormatArgumentList(bool messageStyle, TextOrId format, const FormatArg* args, std::size_t count)
{
    return FormatStringV(messageStyle, format, args, count);
}

} // namespace Velotra::Text::Detail
