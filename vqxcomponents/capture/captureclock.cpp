#include "captureclock.h"

#include <algorithm>

namespace
{
REFERENCE_TIME CounterFrequency()
{
    static const REFERENCE_TIME frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<REFERENCE_TIME>(value.QuadPart);
    }();
    return frequency;
}
} // namespace

CVqxCaptureClock::CVqxCaptureClock(IUnknown* owner)
    : m_owner(owner)
    , m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    // Until a device drives it, the clock is the counter.
    m_anchorCounter = m_anchorTime = CounterTime();
}

CVqxCaptureClock::~CVqxCaptureClock()
{
    HANDLE thread = nullptr;
    {
        CAutoLock lock(&m_lock); // the clock's lock: the thread's handle and the quit mark
        m_quit = true;
        thread = m_thread.Get();
    }
    SetEvent(m_wake.Get());
    if (thread != nullptr)
        WaitForSingleObject(thread, INFINITE);
}

REFERENCE_TIME CVqxCaptureClock::CounterTime()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const REFERENCE_TIME frequency = CounterFrequency();
    // In two steps, so that a large count does not overflow.
    return now.QuadPart / frequency * 10000000 + now.QuadPart % frequency * 10000000 / frequency;
}

REFERENCE_TIME CVqxCaptureClock::TimeAt(REFERENCE_TIME counterTime)
{
    CAutoLock lock(&m_lock); // the clock's lock: the anchor
    return m_anchorTime + (counterTime - m_anchorCounter);
}

void CVqxCaptureClock::Anchor(REFERENCE_TIME time, REFERENCE_TIME counterTime)
{
    bool advising = false;
    {
        CAutoLock lock(&m_lock); // the clock's lock: the anchor and whether the thread waits
        m_anchorTime = time;
        m_anchorCounter = counterTime;
        advising = m_threadRunning;
    }
    // Advises due by the new time fire now. Without advises no thread waits,
    // and a signal would be a call into the system at every packet.
    if (advising)
        SetEvent(m_wake.Get());
}

REFERENCE_TIME CVqxCaptureClock::NowLocked()
{
    m_last = std::max(m_last, m_anchorTime + (CounterTime() - m_anchorCounter));
    return m_last;
}

STDMETHODIMP CVqxCaptureClock::GetTime(REFERENCE_TIME* pTime)
{
    if (pTime == nullptr)
        return E_POINTER;
    CAutoLock lock(&m_lock); // the clock's lock: the anchor and the last time handed out
    const REFERENCE_TIME before = m_last;
    *pTime = NowLocked();
    // S_FALSE, as the platform's clocks answer, when time has not moved.
    return *pTime == before ? S_FALSE : S_OK;
}

STDMETHODIMP CVqxCaptureClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                          DWORD_PTR* pdwAdviseCookie)
{
    if (pdwAdviseCookie == nullptr)
        return E_POINTER;
    if (hEvent == 0 || baseTime + streamTime < 0)
        return E_INVALIDARG;
    return Add({0, baseTime + streamTime, 0, reinterpret_cast<HANDLE>(hEvent)}, pdwAdviseCookie);
}

STDMETHODIMP CVqxCaptureClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                              HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie)
{
    if (pdwAdviseCookie == nullptr)
        return E_POINTER;
    if (hSemaphore == 0 || startTime < 0 || periodTime <= 0)
        return E_INVALIDARG;
    return Add({0, startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore)}, pdwAdviseCookie);
}

HRESULT CVqxCaptureClock::Add(const Advise& advise, DWORD_PTR* cookie)
{
    Velotra::UniqueHandle ended;
    {
        CAutoLock lock(&m_lock); // the clock's lock: the advises and the thread
        Advise entry = advise;
        entry.cookie = m_nextCookie++;
        m_advises.push_back(entry);
        *cookie = entry.cookie;
        if (!m_threadRunning && !m_quit)
        {
            // A thread that found nothing to do has marked itself ended and
            // only returns; its handle is closed once it has.
            ended = std::move(m_thread);
            m_thread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr));
            if (!m_thread)
            {
                m_advises.pop_back();
                return HRESULT_FROM_WIN32(GetLastError());
            }
            m_threadRunning = true;
        }
    }
    SetEvent(m_wake.Get());
    if (ended)
        WaitForSingleObject(ended.Get(), INFINITE);
    return S_OK;
}

STDMETHODIMP CVqxCaptureClock::Unadvise(DWORD_PTR dwAdviseCookie)
{
    CAutoLock lock(&m_lock); // the clock's lock: the advises
    const auto found = std::find_if(m_advises.begin(), m_advises.end(),
                                    [&](const Advise& advise) { return advise.cookie == dwAdviseCookie; });
    if (found == m_advises.end())
        return S_FALSE;
    m_advises.erase(found);
    return S_OK;
}

DWORD WINAPI CVqxCaptureClock::ThreadProc(void* self)
{
    static_cast<CVqxCaptureClock*>(self)->Fire();
    return 0;
}

void CVqxCaptureClock::Fire()
{
    for (;;)
    {
        DWORD waitMs = 0;
        {
            CAutoLock lock(
                &m_lock); // the clock's lock: the advises, fired while it is held (no call out but the signal)
            if (m_quit || m_advises.empty())
            {
                m_threadRunning = false;
                return;
            }
            const REFERENCE_TIME now = NowLocked();
            REFERENCE_TIME next = MAXLONGLONG;
            for (auto it = m_advises.begin(); it != m_advises.end();)
            {
                if (it->due > now)
                {
                    next = std::min(next, it->due);
                    ++it;
                    continue;
                }
                if (it->period == 0)
                {
                    SetEvent(it->handle);
                    it = m_advises.erase(it);
                    continue;
                }
                ReleaseSemaphore(it->handle, 1, nullptr);
                it->due += it->period;
                next = std::min(next, it->due);
                ++it;
            }
            if (m_advises.empty())
                continue;
            // Rounded up to whole milliseconds; at most a second between looks.
            waitMs = static_cast<DWORD>(std::clamp<REFERENCE_TIME>((next - now + 9999) / 10000, 0, 1000));
        }
        WaitForSingleObject(m_wake.Get(), waitMs);
    }
}
