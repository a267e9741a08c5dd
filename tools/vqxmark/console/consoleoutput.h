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

// The exit code of a run whose standard output's reader closed it (vqxmark
// -o - | head -c 100): the run stops quietly, as a Unix tool ends on SIGPIPE.
inline constexpr int kExitReaderClosed = 141;

// Whether a write's error says that the pipe's reader has gone.
bool IsReaderGone(DWORD error);
// Standard output's reader has gone; the process keeps it in mind, so that
// the run ends with kExitReaderClosed and says nothing of it.
void NoteReaderGone();
bool ReaderGone();

} // namespace Velotra::Mark
