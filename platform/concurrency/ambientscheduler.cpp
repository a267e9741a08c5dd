#include "ambientscheduler.h"

#include "threadpoolscheduler.h"

#include <mutex>

namespace Concurrency
{
namespace
{

struct AmbientScheduler
{
    std::mutex mutex;
    std::shared_ptr<scheduler_interface> scheduler;
};

// Created on first use: schedulers are set while other modules' static
// objects are being constructed.
AmbientScheduler& Ambient()
{
    static AmbientScheduler ambient;
    return ambient;
}

std::shared_ptr<scheduler_interface> DefaultScheduler()
{
    static const std::shared_ptr<scheduler_interface> scheduler = std::make_shared<thread_pool_scheduler>();
    return scheduler;
}

} // namespace

void set_ambient_scheduler(std::shared_ptr<scheduler_interface> scheduler)
{
    AmbientScheduler& ambient = Ambient();
    std::lock_guard<std::mutex> lock(ambient.mutex); // ambient scheduler's mutex: the pointer is read from any thread
    ambient.scheduler = std::move(scheduler);
}

std::shared_ptr<scheduler_interface> get_ambient_scheduler()
{
    AmbientScheduler& ambient = Ambient();
    {
        std::lock_guard<std::mutex> lock(ambient.mutex); // ambient scheduler's mutex: a copy under the lock
        if (ambient.scheduler)
        {
            return ambient.scheduler;
        }
    }
    return DefaultScheduler();
}

} // namespace Concurrency
