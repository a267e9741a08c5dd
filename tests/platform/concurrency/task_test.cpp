// Tasks started through the ambient scheduler.
#include "ambientscheduler.h"
#include "task.h"
#include "testwait.h"
#include "threadpoolscheduler.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace
{

// Stands for a scheduler whose wrapper cannot prepare a chore: it hands the
// failure back instead of running the chore.
struct RefusingWrapperScheduler : Concurrency::scheduler_interface
{
    // A plain bool is enough: start_task calls schedule on the test's own thread, so the value is
    // set before start_task returns.
    bool abandoned = false;

    void schedule(Concurrency::TaskProc_t proc, void* param) override
    {
        // The result is true when proc is start_task's own chore; the exception then goes to the
        // future that start_task returns.
        abandoned =
            Concurrency::abandon_chore(proc, param, std::make_exception_ptr(std::runtime_error("no environment")));
    }
};

// Restores the default ambient scheduler when a test ends.
struct AmbientGuard
{
    // A null scheduler brings the default back. Doing this in a destructor covers a failed ASSERT
    // too, which leaves the test early.
    ~AmbientGuard() { Concurrency::set_ambient_scheduler(nullptr); }
};

// Has the signature of a chore but was not made by start_task, so abandon_chore must not take its
// parameter for a task.
void __cdecl ForeignChore(void*) {}

} // namespace

TEST(StartTask, DeliversTheOutcomeOfTheWork)
{
    std::atomic<DWORD> ranOn{0};
    auto done = Concurrency::start_task([&] { ranOn = GetCurrentThreadId(); });
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::milliseconds(kTestWaitMs)));
    EXPECT_NO_THROW(done.get());
    EXPECT_NE(0u, ranOn.load());
    // The work must leave the calling thread; running it inline would also give a ready future.
    EXPECT_NE(GetCurrentThreadId(), ranOn.load());

    auto failed = Concurrency::start_task([] { throw std::logic_error("task failed"); });
    ASSERT_EQ(std::future_status::ready, failed.wait_for(std::chrono::milliseconds(kTestWaitMs)));
    EXPECT_THROW(failed.get(), std::logic_error);
}

TEST(StartTask, AnAbandonedChoreReportsToItsOwnerWithoutRunning)
{
    AmbientGuard restore;
    auto refusing = std::make_shared<RefusingWrapperScheduler>();
    Concurrency::set_ambient_scheduler(refusing);

    bool ran = false;
    auto done = Concurrency::start_task([&] { ran = true; });
    EXPECT_TRUE(refusing->abandoned);
    // A zero timeout: the outcome must be there already, since no thread will supply it later.
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(0)));
    EXPECT_THROW(done.get(), std::runtime_error);
    EXPECT_FALSE(ran);

    // An unknown chore has no owner to tell, hence false; the null parameter is not an error here.
    EXPECT_FALSE(Concurrency::abandon_chore(&ForeignChore, nullptr, std::make_exception_ptr(1)));
}

TEST(StartTask, ASchedulerThatRaisesFailsTheStart)
{
    struct Raising : Concurrency::scheduler_interface
    {
        void schedule(Concurrency::TaskProc_t, void*) override
        {
            throw std::runtime_error("Fail to schedule the chore!");
        }
    };
    AmbientGuard restore;
    Concurrency::set_ambient_scheduler(std::make_shared<Raising>());
    bool ran = false;
    // The exception leaves start_task itself, so the caller gets no future to wait on.
    EXPECT_THROW(Concurrency::start_task([&] { ran = true; }), std::runtime_error);
    EXPECT_FALSE(ran);
}
