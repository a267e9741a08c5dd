#pragma once
// Short-lived threads that call into a filter for the property page, and the
// page thread's only way of waiting for them: a wait that keeps handling sent
// messages, so that a filter which sends to the page while it holds its lock
// (Stop, Pause) is never blocked by the page it is telling.

#include <windows.h>

#include <functional>

#include "uniqueresource.h"

namespace Velotra::PropertyPage
{

// Runs work on a new thread that keeps this module loaded until it ends.
// Empty when the thread could not be started (work is then not run).
UniqueHandle StartWorker(std::function<void()> work);

// Waits for the object while dispatching the messages other threads send to
// this thread's windows (posted messages stay queued). False on timeout.
bool WaitHandlingSentMessages(HANDLE object, DWORD timeoutMs);

// Runs work on a worker and waits for it as above; false when the worker
// could not be started or did not end within timeoutMs (it then finishes on
// its own and must own everything it touches).
bool CallOffThisThread(std::function<void()> work, DWORD timeoutMs);

} // namespace Velotra::PropertyPage
