#pragma once
// The least way to start work through the ambient scheduler: start_task runs
// a function once on the scheduler and hands its outcome, a return or an
// exception, to the future it returns.

#include "schedulerinterface.h"

#include <exception>
#include <functional>
#include <future>

namespace Concurrency
{

// Raises what the ambient scheduler raises when it cannot queue the work.
std::future<void> start_task(std::function<void()> work);

// For schedulers that wrap chores: a wrapper that cannot prepare the
// environment of a chore (and so must not run it) hands the failure back
// here instead of letting it escape into the pool. A chore of start_task is
// destroyed without running and its future receives the failure; true then.
// Any other procedure cannot be told, so it is left alone; false then.
bool abandon_chore(TaskProc_t proc, void* param, std::exception_ptr failure) noexcept;

} // namespace Concurrency
