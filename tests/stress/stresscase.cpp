/*
 * Runs one stress case at a time under a watchdog thread and an unhandled-exception filter, either
 * of which names the case and ends the process. The constructor starts both once per process, then
 * arms the shared Watch with a name and a deadline; the destructor disarms it and prints the
 * tally. There is a single Watch, so cases must follow one another: a second one alive at the same
 * time would replace the first one's name and deadline.
 */
#include "stresscase.h"

#include <cstdio>
#include <mutex>

#include <windows.h>

namespace
{

// The case being run and when it must be over; read by the watchdog thread
// and the exception filter.
struct Watch
{
    std::mutex lock;
    std::string name;
    ULONGLONG deadline = 0; // GetTickCount64 value; 0: nothing armed
    HANDLE wake = nullptr;
};

Watch& TheWatch()
{
    static Watch watch;
    return watch;
}

std::string CurrentCase()
{
    Watch& watch = TheWatch();
    std::lock_guard<std::mutex> guard(watch.lock); // watch lock: the name changes between cases
    return watch.name.empty() ? std::string("(between cases)") : watch.name;
}

// A stuck case must never hold CI: the whole process ends with a failure.
DWORD WINAPI WatchdogProc(void*)
{
    Watch& watch = TheWatch();
    for (;;)
    {
        // The timeout makes this a poll about four times a second, so an overrun can be noticed up
        // to roughly 250 ms late.
        WaitForSingleObject(watch.wake, 250);
        // Copied out so the lock is released before printing. Empty means nothing is overdue, so a
        // case needs a non-empty name to be watched.
        std::string overdue;
        {
            std::lock_guard<std::mutex> guard(watch.lock); // watch lock: deadline and name
            if (watch.deadline != 0 && GetTickCount64() > watch.deadline)
                overdue = watch.name;
        }
        if (!overdue.empty())
        {
            std::fprintf(stderr, "\nstress watchdog: case \"%s\" did not finish in time (hang); ending the process\n",
                         overdue.c_str());
            std::fflush(stderr);
            std::fflush(stdout);
            // Ends the process without running destructors or waiting for the stuck thread, hence
            // the flushes before it. Exit code 3 marks a hang, 4 a fault.
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

LONG WINAPI ReportFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fprintf(stderr, "\nstress: case \"%s\" faulted: exception 0x%08lx at %p", CurrentCase().c_str(),
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
        std::fprintf(stderr, " (%s %p)", record->ExceptionInformation[0] == 0 ? "read of" : "write to",
                     reinterpret_cast<void*>(record->ExceptionInformation[1]));
    std::fprintf(stderr, "; ending the process\n");
    std::fflush(stderr);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_CONTINUE_SEARCH;
}

void StartWatching()
{
    // The static initializer runs once; later cases skip it. The event is created before the
    // thread because the thread waits on it at once.
    static const bool started = [] {
        TheWatch().wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        SetUnhandledExceptionFilter(ReportFault);
        HANDLE thread = CreateThread(nullptr, 0, WatchdogProc, nullptr, 0, nullptr);
        // Closing the handle does not stop the thread, which runs until the process ends.
        if (thread != nullptr)
            CloseHandle(thread);
        return thread != nullptr;
    }();
    (void)started;
}

} // namespace

StressCase::StressCase(std::string name, unsigned limitSeconds)
    : m_name(std::move(name))
    , m_start(std::chrono::steady_clock::now())
{
    StartWatching();
    Watch& watch = TheWatch();
    std::lock_guard<std::mutex> guard(watch.lock); // watch lock: arm for this case
    watch.name = m_name;
    // Widened before multiplying so that a large limit cannot wrap in 32 bits; 120 seconds becomes
    // 120000 ms.
    watch.deadline = GetTickCount64() + ULONGLONG(limitSeconds) * 1000;
}

StressCase::~StressCase()
{
    {
        // The inner scope disarms and unlocks before the summary is printed, so slow output is not
        // charged to the case.
        Watch& watch = TheWatch();
        std::lock_guard<std::mutex> guard(watch.lock); // watch lock: disarm
        watch.name.clear();
        watch.deadline = 0;
    }
    std::printf("[stress] %s: %zu tried, %zu held (%.1f s)\n", m_name.c_str(), m_tried, m_held, Seconds());
    std::fflush(stdout);
}

// Hands held back unchanged so a caller can count and assert in one expression.
bool StressCase::Count(bool held)
{
    ++m_tried;
    if (held)
        ++m_held;
    return held;
}

double StressCase::Seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}
