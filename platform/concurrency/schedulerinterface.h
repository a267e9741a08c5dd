#pragma once
// The interface through which the task runtime hands work to a scheduler.

namespace Concurrency
{

// A unit of work: a procedure and the parameter it is called with.
using TaskProc_t = void(__cdecl*)(void*);

// A scheduler runs each scheduled procedure once, on a thread of its choice.
// schedule raises when the work cannot be queued; the parameter then still
// belongs to the caller.
struct scheduler_interface
{
    virtual void schedule(TaskProc_t proc, void* param) = 0;

protected:
    ~scheduler_interface() = default;
};

} // namespace Concurrency
