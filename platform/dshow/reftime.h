/*
 * Wraps one 64-bit count of 100-nanosecond units that converts implicitly to and from
 * REFERENCE_TIME, so plain arithmetic works in units.
 */
#pragma once
// A reference time (100-nanosecond units) with the conversions filters use.

#include <windows.h>
#include <strmif.h>

class CRefTime
{
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() = default;
    // Milliseconds, as the documented LONG constructor takes them.
    explicit CRefTime(LONG msecs)
        : m_time(static_cast<REFERENCE_TIME>(msecs) * UnitsPerMillisecond)
    {
    }
    // Implicit, unlike the LONG constructor: CRefTime t = 5L means 5 units, CRefTime t(5L) means 5
    // milliseconds.
    CRefTime(REFERENCE_TIME rt)
        : m_time(rt)
    {
    }

    operator REFERENCE_TIME() const { return m_time; }

    CRefTime& operator=(REFERENCE_TIME rt)
    {
        m_time = rt;
        return *this;
    }
    CRefTime& operator+=(REFERENCE_TIME rt)
    {
        m_time += rt;
        return *this;
    }
    CRefTime& operator-=(REFERENCE_TIME rt)
    {
        m_time -= rt;
        return *this;
    }

    // Truncates toward zero, so 19999 units give 1; the quotient must fit a LONG, about 24 days.
    LONG Millisecs() const { return static_cast<LONG>(m_time / UnitsPerMillisecond); }
    REFERENCE_TIME GetUnits() const { return m_time; }

private:
    static constexpr REFERENCE_TIME UnitsPerMillisecond = 10000;
};
