#include "diagnostics/threadlasterror.h"

namespace Velotra
{

namespace
{

// Dies with its thread: a later thread that gets the same id starts at 0.
thread_local DWORD t_lastError = 0;

} // namespace

DWORD GetThreadLastError()
{
    const DWORD error = GetLastError();
    if (error != 0)
        t_lastError = error;
    const DWORD stored = t_lastError;
    // The first touch of a thread's variable allocates it, which resets the
    // last error; the caller's pending error stays as it was.
    SetLastError(error);
    return stored;
}

} // namespace Velotra
