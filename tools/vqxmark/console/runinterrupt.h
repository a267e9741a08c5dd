#pragma once
// The console's interruptions of a run (Ctrl+C, Ctrl+Break, the window
// closed, logoff, shutdown): a control handler that asks the graphs to stop,
// and waits for the run to remove what it has not committed before the
// system ends the process.

#include <windows.h>

namespace Velotra::Mark
{

// The exit code of an interrupted run (as shells give a run ended by Ctrl+C).
inline constexpr int kExitInterrupted = 130;

// Installs the handler for the rest of the process; false when the console refuses it.
bool InstallInterruptHandler();

// True once the console asked the run to stop. Any thread.
bool Interrupted();

// While it lives, the calling thread's blocking read (of standard input) is
// cancelled by an interruption, so that a pipe that sends nothing cannot
// keep the run from stopping. One such thread at a time.
class CInterruptibleRead
{
public:
    CInterruptibleRead();
    ~CInterruptibleRead();
    CInterruptibleRead(const CInterruptibleRead&) = delete;
    CInterruptibleRead& operator=(const CInterruptibleRead&) = delete;
};

// The run has stopped and removed its uncommitted outputs: a handler waiting
// for it (the window closing) lets the system end the process.
void InterruptedRunCleanedUp();

} // namespace Velotra::Mark
