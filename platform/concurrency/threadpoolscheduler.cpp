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

} // namespace

void thread_pool_scheduler::schedule(TaskProc_t proc, void* param)
{
    auto chore = std::make_unique<Chore>(Chore{proc, param});
    if (!TrySubmitThreadpoolCallback(&RunChore, chore.get(), nullptr))
    {
        throw std::runtime_error("Fail to schedule the chore!");
    }
    chore.release(); // RunChore owns it now
}

} // namespace Concurrency
