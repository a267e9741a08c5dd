#include "run/markrunner.h"

#include "graph/classcache.h"

#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"
#include "system/com.h"

#include <algorithm>
#include <atomic>
#include <optional>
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
    if (jobs.empty())
        return results;
    // The classes every graph creates are loaded here, once, not by each
    // graph while the others wait in the loader. Without an apartment the
    // graphs load them themselves.
    std::optional<COM::ComApartmentGuard> apartment;
    std::optional<CVqxClassCache> classes;
    try
    {
        apartment.emplace(COM::InitCOM());
        classes.emplace();
    }
    catch (...)
    {
    }
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned> running{0};
    // Set by the last thread to finish: the calling thread waits on it between ticks.
    const HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    VELO_CHECK_WIN32(finished != nullptr);
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), jobs.size()));

    auto work = [&] {
        try
        {
            const COM::ComApartmentGuard apartment = COM::InitCOM();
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
        if (--running == 0)
            SetEvent(finished);
    };
    auto notStarted = [&] {
        if (--running == 0)
            SetEvent(finished);
    };

    std::vector<std::thread> pool;
    running = count; // counted before any thread can finish
    for (unsigned t = 0; t < count; ++t)
    {
        try
        {
            pool.emplace_back(work);
        }
        catch (...)
        {
            // The threads started so far share the jobs.
            for (unsigned u = t; u < count; ++u)
                notStarted();
            break;
        }
    }
    if (pool.empty())
    {
        running = 1;
        ResetEvent(finished);
        work();
    }
    while (WaitForSingleObject(finished, 200) == WAIT_TIMEOUT)
        if (tick)
            tick();
    CloseHandle(finished);
    for (std::thread& thread : pool)
        thread.join();
    return results;
}

} // namespace Velotra::Mark
