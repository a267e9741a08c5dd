#pragma once
// The module's scheduler for parallel tasks: every task runs on a pool
// thread inside its own COM initialisation (multithreaded apartment) and
// leaves the thread's preferred UI languages as it found them.

#include "schedulerinterface.h"

#include <memory>

namespace Velotra::COM
{

class ComAndLanguageScheduler final : public Concurrency::scheduler_interface
{
public:
    // The wrapped tasks go to the runtime's default thread-pool scheduler,
    // or to the scheduler given.
    ComAndLanguageScheduler();
    explicit ComAndLanguageScheduler(std::shared_ptr<Concurrency::scheduler_interface> pool);
    ComAndLanguageScheduler(const ComAndLanguageScheduler&) = delete;
    ComAndLanguageScheduler& operator=(const ComAndLanguageScheduler&) = delete;
    virtual ~ComAndLanguageScheduler() = default;

    // Queues the wrapped task; the default thread-pool scheduler raises
    // std::runtime_error when the pool refuses it. A failure of the wrapper
    // before the task runs goes to the task's owner (Concurrency::abandon_chore).
    void schedule(Concurrency::TaskProc_t proc, void* param) override;

    // The wrapper, on the calling thread: COM initialisation (a failure
    // raises and the task does not run), snapshot of the preferred UI
    // languages, the task, then the languages put back and COM
    // uninitialised, also when the task raises.
    static void RunTask(Concurrency::TaskProc_t proc, void* param);

private:
    const std::shared_ptr<Concurrency::scheduler_interface> m_pool;
};

// Makes the one ComAndLanguageScheduler of the module its ambient scheduler.
void InstallComAndLanguageScheduler();

} // namespace Velotra::COM
