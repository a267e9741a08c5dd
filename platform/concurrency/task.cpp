#include "task.h"

#include "ambientscheduler.h"

#include <memory>

namespace Concurrency
{
namespace
{

struct TaskChore
{
    std::function<void()> work;
    std::promise<void> outcome;

    static void __cdecl Run(void* param)
    {
        std::unique_ptr<TaskChore> chore(static_cast<TaskChore*>(param));
        try
        {
            chore->work();
            chore->outcome.set_value();
        }
        catch (...)
        {
            chore->outcome.set_exception(std::current_exception());
        }
    }
};

} // namespace

std::future<void> start_task(std::function<void()> work)
{
    auto chore = std::make_unique<TaskChore>();
    chore->work = std::move(work);
    std::future<void> result = chore->outcome.get_future();
    get_ambient_scheduler()->schedule(&TaskChore::Run, chore.get());
    chore.release(); // NOLINT(bugprone-unused-return-value): TaskChore::Run owns it now
    return result;
}

bool abandon_chore(TaskProc_t proc, void* param, std::exception_ptr failure) noexcept
{
    if (proc != &TaskChore::Run)
    {
        return false;
    }
    std::unique_ptr<TaskChore> chore(static_cast<TaskChore*>(param));
    try
    {
        chore->outcome.set_exception(std::move(failure));
    }
    catch (...)
    {
        // The promise was satisfied already; nothing is left to report.
    }
    return true;
}

} // namespace Concurrency
