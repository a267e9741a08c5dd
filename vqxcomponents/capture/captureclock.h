#pragma once
// The capture source's reference clock: the performance counter, pulled onto
// the device's own time at every packet (Anchor), so a graph on it runs at
// the device's pace and its samples' times do not drift from it. It never
// runs backwards: a device slower than the counter holds the clock still
// until it catches up.
//
// Its IUnknown is the owner's (the filter's), so the clock lives as long as
// the filter. Advises are kept in time order and fired by a thread that
// lives only while advises are pending; the destructor ends it.
//
// Locks: m_lock (a leaf: nothing is called out while it is held) guards the
//   anchor, the last time handed out and the advises.

#include <windows.h>
#include <strmif.h>

#include <vector>

#include "critsec.h"
#include "uniqueresource.h"

class CVqxCaptureClock : public IReferenceClock
{
public:
    explicit CVqxCaptureClock(IUnknown* owner);
    ~CVqxCaptureClock();
    CVqxCaptureClock(const CVqxCaptureClock&) = delete;
    CVqxCaptureClock& operator=(const CVqxCaptureClock&) = delete;

    // The performance counter in 100 ns units.
    static REFERENCE_TIME CounterTime();
    // The clock's time at a counter time (100 ns), not clamped.
    REFERENCE_TIME TimeAt(REFERENCE_TIME counterTime);
    // From now on the clock reads time at counterTime.
    void Anchor(REFERENCE_TIME time, REFERENCE_TIME counterTime);

    // IUnknown: the owner's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }

    // IReferenceClock
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

private:
    struct Advise
    {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0: once, an event; else a semaphore
        HANDLE handle;
    };
    REFERENCE_TIME NowLocked();
    HRESULT Add(const Advise& advise, DWORD_PTR* cookie);
    static DWORD WINAPI ThreadProc(void* self);
    void Fire();

    IUnknown* const m_owner;
    CCritSec m_lock;
    REFERENCE_TIME m_anchorTime = 0;    // m_lock
    REFERENCE_TIME m_anchorCounter = 0; // m_lock
    REFERENCE_TIME m_last = 0;          // m_lock: the last time handed out
    std::vector<Advise> m_advises;      // m_lock
    DWORD_PTR m_nextCookie = 1;         // m_lock
    bool m_threadRunning = false;       // m_lock
    bool m_quit = false;                // m_lock
    Velotra::UniqueHandle m_thread;     // m_lock
    Velotra::UniqueHandle m_wake;       // set when the advises change
};
