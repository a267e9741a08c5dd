// A module that schedules a chore on the default thread-pool scheduler, so a
// test can unload the module while the chore still runs the module's code.
#include "threadpoolscheduler.h"

#include <windows.h>

#include <memory>

namespace
{

struct SlowChore
{
    HANDLE started;
    DWORD milliseconds;
};

void RunSlowChore(void* param)
{
    const SlowChore chore = *static_cast<SlowChore*>(param);
    delete static_cast<SlowChore*>(param);
    SetEvent(chore.started);
    Sleep(chore.milliseconds); // returns into this module's code
}

} // namespace

extern "C" __declspec(dllexport) BOOL ScheduleSlowChore(HANDLE started, DWORD milliseconds)
{
    static Concurrency::thread_pool_scheduler scheduler;
    try
    {
        auto chore = std::make_unique<SlowChore>(SlowChore{started, milliseconds});
        scheduler.schedule(&RunSlowChore, chore.get());
        chore.release(); // the chore frees it
        return TRUE;
    }
    catch (...)
    {
        return FALSE;
    }
}
