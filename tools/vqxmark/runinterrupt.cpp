#include "runinterrupt.h"

#include <atomic>

namespace Velotra::Mark
{
namespace
{

// The longest a closing console waits for the cleanup: Windows ends the
// process 5 s after the close event whatever the handler does.
constexpr DWORD kCloseWaitMs = 4500;

std::atomic<bool> g_interrupted{false};
HANDLE g_cleanedUp = nullptr; // manual-reset: set once the run has removed its outputs

BOOL WINAPI OnConsoleControl(DWORD type)
{
    switch (type)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The run notices within a tenth of a second and ends itself.
        g_interrupted = true;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: wait until nothing uncommitted is left.
        g_interrupted = true;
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

void InterruptedRunCleanedUp()
{
    if (g_cleanedUp != nullptr)
        SetEvent(g_cleanedUp);
}

} // namespace Velotra::Mark
