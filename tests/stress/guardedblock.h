#pragma once
// A block of bytes whose last byte sits right before an inaccessible page,
// so that reading even one byte past its end faults at once.

#include <cstddef>
#include <vector>

#include <windows.h>

class GuardedBlock
{
public:
    // A copy of bytes; an empty block points at the inaccessible page itself.
    explicit GuardedBlock(const std::vector<BYTE>& bytes);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    BYTE* Data() const { return m_data; }
    ULONG Size() const { return m_size; }

private:
    void* m_region = nullptr;
    BYTE* m_data = nullptr;
    ULONG m_size = 0;
};
