/*
 * Tells a console from a file or pipe by asking for its console mode, which only a console has,
 * and sends the text down the wide or the UTF-8 path by that answer.
 */
#include "consoleoutput.h"

#include "text/textconversion.h"

namespace Velotra::Mark
{

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
}

void WriteText(HANDLE handle, const std::wstring& text)
{
    if (text.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    if (IsConsole(handle))
    {
        DWORD written = 0;
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // The length is taken after conversion, since one wide character can become several bytes.
    const std::string utf8 = Text::ToUtf8(text);
    DWORD written = 0;
    WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

} // namespace Velotra::Mark
