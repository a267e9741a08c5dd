/*
 * Runs a list of jobs on a pool of threads and returns the results in job order. The threads draw
 * job indices from one shared counter, so a thread done with a short job takes the next one at
 * once. The calling thread meanwhile calls tick about every 100 ms until no thread is running,
 * then joins them.
 */
#include "markrunner.h"

#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"
#include "system/com.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace Velotra::Mark
{

unsigned ProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max<unsigned>(1, info.dwNumberOfProcessors);
}

std::vector<MarkJobResult> RunMarkJobs(const std::vector<MarkJob>& jobs, unsigned threads, MarkProgress& progress,
                                       const std::function<void()>& tick)
{
    std::vector<MarkJobResult> results(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned> running{0};
    // Never more threads than jobs: 8 threads for 3 jobs gives 3, and 0 threads counts as 1.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), jobs.size()));

    auto work = [&] {
        try
        {
            const COM::ComApartmentGuard apartment = COM::InitCOM();
            // The atomic increment hands out an index once, so no two threads write the same
            // element and results needs no lock.
            for (std::size_t i = next++; i < jobs.size(); i = next++)
                results[i] = RunMarkJob(jobs[i], progress);
        }
        catch (...)
        {
            // No apartment: every job this thread would have run fails alike.
            const std::wstring text = CVeloException::FromCurrentException(VELO_HERE).GetDescription(false);
            for (std::size_t i = next++; i < jobs.size(); i = next++)
                results[i].error = L"cannot initialise COM: " + text;
        }
        --running;
    };

    std::vector<std::thread> pool;
    for (unsigned t = 0; t < count; ++t)
    {
        // Counted before the thread starts: the thread may reach its own decrement before
        // emplace_back returns.
        ++running;
        try
        {
            pool.emplace_back(work);
        }
        catch (...)
        {
            --running; // the threads started so far share the jobs
            break;
        }
    }
    if (pool.empty() && !jobs.empty())
    {
        // No thread could be started, so the caller does the jobs itself; the increment balances
        // the decrement at the end of work.
        ++running;
        work();
    }
    while (running != 0)
    {
        if (tick)
            tick();
        Sleep(100);
    }
    for (std::thread& thread : pool)
        thread.join();
    return results;
}

} // namespace Velotra::Mark
