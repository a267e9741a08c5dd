/*
 * Copies bytes into freshly committed pages so that they end exactly where a no-access page
 * begins, and releases the whole region on destruction.
 */
#include "guardedblock.h"

#include <cstring>
#include <stdexcept>

namespace
{
size_t PageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}
} // namespace

GuardedBlock::GuardedBlock(const std::vector<BYTE>& bytes)
    : m_size(static_cast<ULONG>(bytes.size()))
{
    const size_t page = PageSize();
    // Rounded up to whole pages: with 4096-byte pages, 18 bytes give 4096 and 0 bytes give 0, so
    // an empty block has the guard page alone.
    const size_t readable = (bytes.size() + page - 1) / page * page;
    m_region = VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (m_region == nullptr)
        throw std::runtime_error("VirtualAlloc failed");
    BYTE* guard = static_cast<BYTE*>(m_region) + readable;
    DWORD old = 0;
    if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old))
    {
        VirtualFree(m_region, 0, MEM_RELEASE);
        throw std::runtime_error("VirtualProtect failed");
    }
    m_data = guard - bytes.size();
    if (!bytes.empty())
        std::memcpy(m_data, bytes.data(), bytes.size());
}

GuardedBlock::~GuardedBlock()
{
    VirtualFree(m_region, 0, MEM_RELEASE);
}
