#pragma once
// Text to the standard handles: wide on a console, UTF-8 when redirected to
// a file or a pipe.

#include <windows.h>

#include <string>

namespace Velotra::Mark
{

// Whether the handle is a console (a person is watching).
bool IsConsole(HANDLE handle);

// Writes the whole text; false when it could not (GetLastError says why),
// so that a summary lost to a full disk or a closed pipe is not a success.
bool WriteText(HANDLE handle, const std::wstring& text);

} // namespace Velotra::Mark
