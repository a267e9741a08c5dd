#pragma once
// A block held from module load so that the first out-of-memory failure can
// still be reported with text and a COM error object.

#include <critsec.h>

#include <cstddef>

namespace Velotra
{

class EmergencyMemoryReserve
{
public:
    static constexpr std::size_t kSize = 5000000;

    EmergencyMemoryReserve() noexcept;
    ~EmergencyMemoryReserve();
    EmergencyMemoryReserve(const EmergencyMemoryReserve&) = delete;
    EmergencyMemoryReserve& operator=(const EmergencyMemoryReserve&) = delete;

    // Frees the block if it is still held; it is never allocated again.
    void Release() noexcept;
    bool IsHeld() noexcept;

    // The module's reserve.
    static EmergencyMemoryReserve& Instance() noexcept;

private:
    CCritSec m_lock;
    char* m_block;
};

} // namespace Velotra
