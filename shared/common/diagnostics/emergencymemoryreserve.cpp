// The reserve and the exception-destroyed hook: the first static objects of
// the library.
#include "diagnostics/emergencymemoryreserve.h"
#include "diagnostics/veloexception.h"

#include <new>

namespace Velotra
{

EmergencyMemoryReserve::EmergencyMemoryReserve() noexcept
    : m_block(new (std::nothrow) char[kSize])
{
}

EmergencyMemoryReserve::~EmergencyMemoryReserve()
{
    Release();
}

void EmergencyMemoryReserve::Release() noexcept
{
    // Reserve lock: one release wins when several threads run out at once.
    CAutoLock lock(&m_lock);
    delete[] m_block;
    m_block = nullptr;
}

bool EmergencyMemoryReserve::IsHeld() noexcept
{
    // Reserve lock: read the block pointer consistently with Release.
    CAutoLock lock(&m_lock);
    return m_block != nullptr;
}

// Created on first use, so that a module's ordered static objects
// (system/staticinit.h) can create it before anything else.
EmergencyMemoryReserve& EmergencyMemoryReserve::Instance() noexcept
{
    static EmergencyMemoryReserve reserve;
    return reserve;
}

namespace
{
// Every module that links the library holds the reserve from its load on.
[[maybe_unused]] EmergencyMemoryReserve& g_emergencyMemoryReserve = EmergencyMemoryReserve::Instance();
} // namespace

std::function<void(CVeloException&)> OnExceptionDestroyed = [](CVeloException&) {};

} // namespace Velotra
