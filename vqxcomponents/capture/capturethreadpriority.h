#pragma once
// The push thread's priority while it captures: the thread registered with
// the multimedia class scheduler ("Pro Audio", avrt.dll, loaded when the
// system has it), else THREAD_PRIORITY_TIME_CRITICAL; given back on
// destruction, which must happen on the same thread. The engine's buffer is
// finite: a reader that a busy machine holds up loses values.

#include <windows.h>

#include "uniqueresource.h"

namespace Velotra::Capture
{
class CCaptureThreadPriority
{
public:
    // Raises the calling thread.
    CCaptureThreadPriority();
    ~CCaptureThreadPriority();
    CCaptureThreadPriority(const CCaptureThreadPriority&) = delete;
    CCaptureThreadPriority& operator=(const CCaptureThreadPriority&) = delete;

private:
    UniqueModule m_avrt;
    HANDLE m_task = nullptr; // the scheduler's registration, when it took the thread
    int m_previous = THREAD_PRIORITY_NORMAL;
};
} // namespace Velotra::Capture
