#pragma once
// COM on the calling thread: whether it is initialised, and its
// initialisation in the multithreaded apartment, balanced by a guard.

#include <windows.h>

namespace Velotra::COM
{

// Whether COM is initialised on the calling thread. Probes with CoInitialize
// and undoes the probe, so an existing apartment stays as it was.
bool IsInitialized();

// Uninitialises COM on the thread when it ends, if the initialisation it
// stands for succeeded.
class ComApartmentGuard
{
public:
    ComApartmentGuard() = default;
    explicit ComApartmentGuard(bool initialized)
        : m_initialized(initialized)
    {
    }
    ComApartmentGuard(ComApartmentGuard&& other) noexcept
        : m_initialized(other.m_initialized)
    {
        other.m_initialized = false;
    }
    ComApartmentGuard& operator=(ComApartmentGuard&& other) noexcept;
    ComApartmentGuard(const ComApartmentGuard&) = delete;
    ComApartmentGuard& operator=(const ComApartmentGuard&) = delete;
    ~ComApartmentGuard();

    bool IsInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

// Enters the multithreaded apartment or raises. A thread already in a
// single-threaded apartment raises RPC_E_CHANGED_MODE unless the machine's
// option HKLM\SOFTWARE\Velotra\VeloTask\COM "IgnoreCoInitializeExError" is
// on: then one initialisation of that apartment is taken back and the call
// is repeated.
ComApartmentGuard InitCOM();

} // namespace Velotra::COM
