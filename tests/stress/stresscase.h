#pragma once
// One bounded stress case: it counts what it tried and what held, prints
// "<case>: N tried, N held (T s)" when it ends, and is watched by a
// watchdog that ends the process with a message naming the case when the
// case overruns its time, and by an unhandled-exception filter that names
// the case a fault happened in.

#include <chrono>
#include <cstddef>
#include <string>

class StressCase
{
public:
    // Arms the watchdog for name until limitSeconds have passed.
    StressCase(std::string name, unsigned limitSeconds);
    ~StressCase();
    StressCase(const StressCase&) = delete;
    StressCase& operator=(const StressCase&) = delete;

    // Counts one attempt; held says whether every check of it held.
    bool Count(bool held);
    size_t Tried() const { return m_tried; }
    size_t Held() const { return m_held; }
    const std::string& Name() const { return m_name; }
    double Seconds() const;

private:
    std::string m_name;
    size_t m_tried = 0;
    size_t m_held = 0;
    std::chrono::steady_clock::time_point m_start;
};
