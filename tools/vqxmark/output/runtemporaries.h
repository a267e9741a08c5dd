#pragma once
// The temporary files of a run, named after their target and the run and
// kept beside the target: ".NAME.vqx-PID-START-N.tmp" (a file being written)
// or ".NAME.vqx-PID-START-N.old" (an older target moved aside while the
// outputs are placed), with NAME the target's file name, PID the process id
// in decimal, START the process's creation time (FILETIME, 16 hex digits) and
// N a count within the run. A run stopped from outside (a time limit, the
// task manager) leaves them behind; the next run on the same target knows
// from PID and START whether their run is still alive, and removes them when
// it is not.

#include <windows.h>

#include <string>

namespace Velotra::Mark
{

enum class TemporaryKind
{
    Writing, // .tmp
    Older    // .old
};

// Creates an empty file of that name beside target and returns its path;
// "" with GetLastError set when it cannot be created.
std::wstring CreateTemporaryBeside(const std::wstring& target, TemporaryKind kind);

// Removes the temporary files of target left by runs no longer alive: every
// ".tmp", and an ".old" when the target is there (without the target, the
// older file is all that is left of it, and it stays). Files of live runs,
// this one's included, are left alone; what cannot be removed stays.
void RemoveLeftoversBeside(const std::wstring& target);

} // namespace Velotra::Mark
