#include "diagnostics/threadlasterror.h"

#include <critsec.h>

#include <map>

namespace Velotra
{

namespace
{

struct LastErrorStore
{
    CCritSec lock;
    std::map<DWORD, DWORD> errors; // thread id -> last non-zero error; never pruned
};

LastErrorStore& Store()
{
    static LastErrorStore store;
    return store;
}

} // namespace

DWORD GetThreadLastError()
{
    const DWORD error = GetLastError();
    const DWORD thread = GetCurrentThreadId();
    LastErrorStore& store = Store();
    // Last-error store lock: the map is shared by every thread.
    CAutoLock lock(&store.lock);
    if (error != 0)
        store.errors[thread] = error;
    return store.errors[thread];
}

} // namespace Velotra
