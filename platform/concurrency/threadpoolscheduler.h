#pragma once
// The runtime's default scheduler: every chore goes to the process's Windows
// thread pool.

#include "schedulerinterface.h"

namespace Concurrency
{

class thread_pool_scheduler final : public scheduler_interface
{
public:
    thread_pool_scheduler() = default;
    thread_pool_scheduler(const thread_pool_scheduler&) = delete;
    thread_pool_scheduler& operator=(const thread_pool_scheduler&) = delete;
    virtual ~thread_pool_scheduler() = default;

    // Queues proc(param) to the pool; raises std::runtime_error
    // "Fail to schedule the chore!" when the pool refuses it.
    void schedule(TaskProc_t proc, void* param) override;
};

} // namespace Concurrency
