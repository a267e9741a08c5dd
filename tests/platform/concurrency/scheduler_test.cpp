// The default thread-pool scheduler and the ambient scheduler.
#include "ambientscheduler.h"
#include "threadpoolscheduler.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "testwait.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace
{

struct Tally
{
    std::atomic<int> runs{0};
    std::mutex mutex;
    std::set<DWORD> threads;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int expected = 0;

    ~Tally() { CloseHandle(done); }

    static void __cdecl Count(void* param)
    {
        auto* tally = static_cast<Tally*>(param);
        {
            std::lock_guard<std::mutex> lock(tally->mutex); // tally's mutex: the thread set is shared by the chores
            tally->threads.insert(GetCurrentThreadId());
        }
        if (++tally->runs == tally->expected)
        {
            SetEvent(tally->done);
        }
    }
};

// Counts what it is given and passes it on to the default scheduler.
struct ForwardingScheduler : Concurrency::scheduler_interface
{
    std::atomic<int> scheduled{0};
    Concurrency::thread_pool_scheduler pool;

    void schedule(Concurrency::TaskProc_t proc, void* param) override
    {
        ++scheduled;
        pool.schedule(proc, param);
    }
};

} // namespace

TEST(ThreadPoolScheduler, RunsEveryChoreOnceOnPoolThreads)
{
    Concurrency::thread_pool_scheduler scheduler;
    Tally tally;
    tally.expected = 64;
    for (int i = 0; i < tally.expected; ++i)
    {
        scheduler.schedule(&Tally::Count, &tally);
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(tally.done, kTestWaitMs));
    Sleep(50); // a chore run too many would show up now
    EXPECT_EQ(tally.expected, tally.runs.load());
    EXPECT_EQ(0u, tally.threads.count(GetCurrentThreadId()));
}

TEST(AmbientScheduler, DefaultsToThePoolAndFollowsWhatIsSet)
{
    const auto original = Concurrency::get_ambient_scheduler();
    ASSERT_NE(nullptr, std::dynamic_pointer_cast<Concurrency::thread_pool_scheduler>(original));
    EXPECT_EQ(original, Concurrency::get_ambient_scheduler()) << "one default per module";

    auto forwarding = std::make_shared<ForwardingScheduler>();
    Concurrency::set_ambient_scheduler(forwarding);
    EXPECT_EQ(forwarding, Concurrency::get_ambient_scheduler());

    Tally tally;
    tally.expected = 1;
    Concurrency::get_ambient_scheduler()->schedule(&Tally::Count, &tally);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(tally.done, kTestWaitMs));
    EXPECT_EQ(1, forwarding->scheduled.load());

    Concurrency::set_ambient_scheduler(nullptr);
    EXPECT_EQ(original, Concurrency::get_ambient_scheduler());
}

TEST(ThreadPoolScheduler, KeepsTheSchedulingModuleLoadedUntilItsChoreReturns)
{
    // The chore runs code of the module that scheduled it: unloading the
    // module meanwhile must not pull the code from under the pool thread.
    HMODULE module = LoadLibraryW(L"vqxchoredll.dll");
    ASSERT_NE(nullptr, module);
    using ScheduleFn = BOOL (*)(HANDLE, DWORD);
    const auto schedule =
        reinterpret_cast<ScheduleFn>(reinterpret_cast<void*>(GetProcAddress(module, "ScheduleSlowChore")));
    ASSERT_NE(nullptr, schedule);
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(schedule(started, 300));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, kTestWaitMs));
    FreeLibrary(module);
    EXPECT_NE(nullptr, GetModuleHandleW(L"vqxchoredll.dll")) << "the running chore holds the module";

    // Once the chore has returned, the pool lets the module go.
    EXPECT_TRUE(WaitUntil([] { return GetModuleHandleW(L"vqxchoredll.dll") == nullptr; }));
    CloseHandle(started);
}
