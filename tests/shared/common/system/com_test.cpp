// COM initialisation for tasks and the scheduler that wraps them. The test
// prefix has no "IgnoreCoInitializeExError" value, so the option is off here
// (the option's cases run in fresh loads of the probe module).
#include "ambientscheduler.h"
#include "system/com.h"
#include "system/comandlanguagescheduler.h"
#include "systemtestsupport.h"
#include "task.h"
#include "testwait.h"
#include "threadapartment.h"

#include <objbase.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

using SystemTest::OnNewThread;
using Velotra::COM::ComAndLanguageScheduler;
using Velotra::COM::InitCOM;

namespace
{

// Checks how InitCOM and ComAndLanguageScheduler put COM's multithreaded apartment around a task
// and take it back. Probe records from inside a task whether it ran and in which apartment, while
// InlineScheduler keeps a task on the scheduling thread, so a test can decide that thread's COM
// state beforehand. COM state belongs to a thread, hence the new threads. Tests that set the
// ambient scheduler put it back to null at the end, since others would otherwise inherit it.
struct Probe
{
    bool ran = false;
    // In these tests APTTYPE_CURRENT stands for a thread on which COM is not initialised.
    APTTYPE apartment = APTTYPE_CURRENT;
    bool raise = false;

    static void __cdecl Run(void* param)
    {
        auto* probe = static_cast<Probe*>(param);
        // Recorded before the throw, so the raising case can also check where the task ran.
        probe->ran = true;
        probe->apartment = ThreadApartment();
        if (probe->raise)
        {
            throw std::runtime_error("task failed");
        }
    }
};

// Runs every chore at once on the scheduling thread.
struct InlineScheduler : Concurrency::scheduler_interface
{
    void schedule(Concurrency::TaskProc_t proc, void* param) override { proc(param); }
};

bool IsSingleThreaded(APTTYPE apartment)
{
    // COM reports the first single-threaded apartment of a process as the main one, so either
    // value may appear here.
    return apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA;
}

} // namespace

TEST(InitCOM, EntersTheMultithreadedApartmentBalanced)
{
    OnNewThread([] {
        {
            // The guard needs a name: as an unnamed temporary it would end at once, before the
            // checks.
            const auto guard = InitCOM();
            EXPECT_TRUE(guard.IsInitialized());
            EXPECT_EQ(APTTYPE_MTA, ThreadApartment());
        }
        EXPECT_EQ(APTTYPE_CURRENT, ThreadApartment()) << "the guard took its initialisation back";
    });
    OnNewThread([] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            const auto guard = InitCOM(); // S_FALSE, counted all the same
            EXPECT_TRUE(guard.IsInitialized());
        }
        // The thread's count went from one to two and back to one, so the apartment stays until
        // the thread's own CoUninitialize.
        EXPECT_EQ(APTTYPE_MTA, ThreadApartment()) << "the thread's own initialisation is untouched";
        CoUninitialize();
        EXPECT_EQ(APTTYPE_CURRENT, ThreadApartment());
    });
}

TEST(InitCOM, ASingleThreadedApartmentRaisesWithTheOptionOff)
{
    OnNewThread([] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        const auto error = SystemTest::CatchVelo([] { InitCOM(); });
        // A thread cannot change its apartment model while initialised, so COM refuses the request
        // and InitCOM raises that code.
        EXPECT_EQ(RPC_E_CHANGED_MODE, error.GetHResult());
        EXPECT_NE(std::wstring::npos, error.GetSource().find(L"Function: 'Velotra::COM::InitCOM()'"));
        // The refused call was not counted, so undoing it would wrongly close the apartment the
        // thread opened itself.
        EXPECT_TRUE(IsSingleThreaded(ThreadApartment()));
        CoUninitialize();
    });
}

TEST(ComAndLanguageScheduler, TheWrapperLeavesTheThreadsComStateAsItWas)
{
    for (const bool raise : {false, true})
    {
        OnNewThread([raise] {
            Probe probe;
            probe.raise = raise;
            if (raise)
            {
                // The task's exception must pass through RunTask with its type intact, and COM
                // must still be released on the way out.
                EXPECT_THROW(ComAndLanguageScheduler::RunTask(&Probe::Run, &probe), std::runtime_error);
            }
            else
            {
                ComAndLanguageScheduler::RunTask(&Probe::Run, &probe);
            }
            EXPECT_TRUE(probe.ran);
            EXPECT_EQ(APTTYPE_MTA, probe.apartment);
            EXPECT_EQ(APTTYPE_CURRENT, ThreadApartment()) << "raise " << raise;
        });
    }
    OnNewThread([] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        Probe probe;
        EXPECT_THROW(ComAndLanguageScheduler::RunTask(&Probe::Run, &probe), Velotra::CVeloException);
        // The initialisation comes before the task, so its failure must keep the task from
        // starting.
        EXPECT_FALSE(probe.ran) << "no task without its apartment";
        EXPECT_TRUE(IsSingleThreaded(ThreadApartment()));
        CoUninitialize();
    });
}

TEST(ComAndLanguageScheduler, AnInitialisationFailureGoesToTheTasksOwner)
{
    // With the inline scheduler underneath, the wrapper runs on the thread that starts the task,
    // which below is already single-threaded.
    Concurrency::set_ambient_scheduler(std::make_shared<ComAndLanguageScheduler>(std::make_shared<InlineScheduler>()));
    OnNewThread([] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        bool ran = false;
        auto done = Concurrency::start_task([&] { ran = true; });
        // The inline scheduler has finished the chore before start_task returns, so no waiting is
        // needed.
        ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(0)));
        try
        {
            // get() rethrows the stored error; reaching the next line means that it was lost.
            done.get();
            ADD_FAILURE() << "the task's owner is not told";
        }
        catch (const Velotra::CVeloException& error)
        {
            EXPECT_EQ(RPC_E_CHANGED_MODE, error.GetHResult());
        }
        EXPECT_FALSE(ran);
        CoUninitialize();
    });
    Concurrency::set_ambient_scheduler(nullptr);
}

TEST(ComAndLanguageScheduler, InstalledItRunsTasksOnPoolThreadsInTheMultithreadedApartment)
{
    Velotra::COM::InstallComAndLanguageScheduler();
    const auto installed = Concurrency::get_ambient_scheduler();
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<ComAndLanguageScheduler>(installed));
    Velotra::COM::InstallComAndLanguageScheduler();
    EXPECT_EQ(installed, Concurrency::get_ambient_scheduler()) << "one scheduler per module";

    for (const bool raise : {false, true})
    {
        DWORD thread = 0;
        APTTYPE apartment = APTTYPE_CURRENT;
        auto done = Concurrency::start_task([&] {
            thread = GetCurrentThreadId();
            apartment = ThreadApartment();
            if (raise)
            {
                throw std::logic_error("task failed");
            }
        });
        ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::milliseconds(kTestWaitMs)));
        if (raise)
        {
            EXPECT_THROW(done.get(), std::logic_error);
        }
        else
        {
            EXPECT_NO_THROW(done.get());
        }
        EXPECT_NE(GetCurrentThreadId(), thread);
        EXPECT_EQ(APTTYPE_MTA, apartment);
    }
    Concurrency::set_ambient_scheduler(nullptr);
}
