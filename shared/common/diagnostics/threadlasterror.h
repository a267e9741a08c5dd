#pragma once
// The most recent non-zero Win32 last error seen on the calling thread.

#include <windows.h>

namespace Velotra
{

// Reads GetLastError; a non-zero value replaces the thread's stored one.
// Returns the stored value (0 when the thread never saw one).
DWORD GetThreadLastError();

} // namespace Velotra
