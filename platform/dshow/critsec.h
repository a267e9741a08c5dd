#pragma once
// A recursive lock over a Win32 critical section and its scope guard.

#include <windows.h>

class CCritSec
{
public:
    CCritSec() { InitializeCriticalSection(&m_section); }
    ~CCritSec() { DeleteCriticalSection(&m_section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { EnterCriticalSection(&m_section); }
    void Unlock() { LeaveCriticalSection(&m_section); }

    // True when the calling thread holds the lock (for assertions in the kit).
    bool IsOwnedByCurrentThread() const
    {
        return m_section.OwningThread == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
    }

private:
    CRITICAL_SECTION m_section;
};

// Holds a CCritSec for the lifetime of the guard.
class CAutoLock
{
public:
    explicit CAutoLock(CCritSec* plock)
        : m_pLock(plock)
    {
        m_pLock->Lock();
    }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* const m_pLock;
};
