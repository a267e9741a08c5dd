#include "console/runinterrupt.h"

#include <atomic>

namespace Velotra::Mark
{
namespace
{

// The longest a closing console waits for the cleanup: Windows ends the
// process 5 s after the close event whatever the handler does.
constexpr DWORD kCloseWaitMs = 4500;

std::atomic<bool> g_interrupted{false};
// Reader lock: the thread in a blocking read, taken by the handler to cancel it.
SRWLOCK g_readerLock = SRWLOCK_INIT;
HANDLE g_reader = nullptr;

void CancelRead()
{
    AcquireSRWLockExclusive(&g_readerLock); // reader lock: the reader may be ending its read
    if (g_reader != nullptr)
        CancelSynchronousIo(g_reader);
    ReleaseSRWLockExclusive(&g_readerLock);
}
HANDLE g_cleanedUp = nullptr; // manual-reset: set once the run has removed its outputs

BOOL WINAPI OnConsoleControl(DWORD type)
{
    switch (type)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The run notices within a fifth of a second and ends itself. A
        // second press when it has not is left to the system, which ends
        // the process at once.
        if (g_interrupted.exchange(true))
            return FALSE;
        CancelRead();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: wait until nothing uncommitted is left.
        g_interrupted = true;
        CancelRead();
        if (g_cleanedUp != nullptr)
            WaitForSingleObject(g_cleanedUp, kCloseWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool InstallInterruptHandler()
{
    if (g_cleanedUp == nullptr)
        g_cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

bool Interrupted()
{
    return g_interrupted.load(std::memory_order_relaxed);
}

CInterruptibleRead::CInterruptibleRead()
{
    HANDLE thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    AcquireSRWLockExclusive(&g_readerLock); // reader lock: the handler may be cancelling
    g_reader = thread;
    ReleaseSRWLockExclusive(&g_readerLock);
}

CInterruptibleRead::~CInterruptibleRead()
{
    AcquireSRWLockExclusive(&g_readerLock); // reader lock: the handler may be cancelling
    const HANDLE thread = g_reader;
    g_reader = nullptr;
    ReleaseSRWLockExclusive(&g_readerLock);
    if (thread != nullptr)
        CloseHandle(thread);
}

void InterruptedRunCleanedUp()
{
    if (g_cleanedUp != nullptr)
        SetEvent(g_cleanedUp);
}

} // namespace Velotra::Mark
