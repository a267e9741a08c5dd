#pragma once
// Text to the standard handles: wide on a console, UTF-8 when redirected to
// a file or a pipe.

#include <windows.h>

#include <string>

namespace Velotra::Mark
{

// Whether the handle is a console (a person is watching).
bool IsConsole(HANDLE handle);

// Writes the text; failures are dropped (there is nowhere left to report them).
void WriteText(HANDLE handle, const std::wstring& text);

} // namespace Velotra::Mark
