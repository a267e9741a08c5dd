#include "threadpoolscheduler.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

namespace Concurrency
{
namespace
{

struct Chore
{
    TaskProc_t proc;
    void* param;
};

void CALLBACK RunChore(PTP_CALLBACK_INSTANCE, void* context)
{
    // The chore is freed before the procedure runs: whatever the procedure
    // does, the pool thread owns nothing of it afterwards.
    const Chore chore = *static_cast<Chore*>(context);
    delete static_cast<Chore*>(context);
    chore.proc(chore.param);
}

// The module whose code the chores run (the one this scheduler is linked into).
HMODULE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&RunChore), &module);
    return module;
}

} // namespace

void thread_pool_scheduler::schedule(TaskProc_t proc, void* param)
{
    // The pool holds the module while a chore is pending or running, so that
    // a module unloaded meanwhile keeps its code until the chore returns.
    TP_CALLBACK_ENVIRON environment;
    InitializeThreadpoolEnvironment(&environment);
    SetThreadpoolCallbackLibrary(&environment, OwnModule());
    auto chore = std::make_unique<Chore>(Chore{proc, param});
    const BOOL submitted = TrySubmitThreadpoolCallback(&RunChore, chore.get(), &environment);
    DestroyThreadpoolEnvironment(&environment);
    if (!submitted)
    {
        throw std::runtime_error("Fail to schedule the chore!");
    }
    chore.release(); // NOLINT(bugprone-unused-return-value): RunChore owns it now
}

} // namespace Concurrency
