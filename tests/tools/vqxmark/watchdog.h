#pragma once
// A bound on a step that could hang: when the step has not ended in time,
// the test process says what hung and ends with a failure instead of
// holding up the run.

#include <windows.h>

#include <cstdio>
#include <string>

namespace VqxMarkTest
{

class Watchdog
{
public:
    Watchdog(DWORD milliseconds, std::string what)
        : m_what(std::move(what))
        , m_milliseconds(milliseconds)
    {
        m_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }
    ~Watchdog()
    {
        SetEvent(m_done);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        CloseHandle(m_done);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static DWORD WINAPI Watch(void* self)
    {
        auto* dog = static_cast<Watchdog*>(self);
        if (WaitForSingleObject(dog->m_done, dog->m_milliseconds) == WAIT_TIMEOUT)
        {
            std::fprintf(stderr, "watchdog: %s did not end within %lu ms: it hangs\n", dog->m_what.c_str(),
                         static_cast<unsigned long>(dog->m_milliseconds));
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }

    std::string m_what;
    DWORD m_milliseconds;
    HANDLE m_done = nullptr;
    HANDLE m_thread = nullptr;
};

} // namespace VqxMarkTest
