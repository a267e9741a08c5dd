/*
 * Raises the constructing thread by one of two routes, and m_task records which: a scheduler
 * registration when it is set, a plain thread priority when it is null. The destructor reads it to
 * undo the same route.
 */
#include "capturethreadpriority.h"

namespace Velotra::Capture
{
namespace
{
using SetCharacteristics = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
using RevertCharacteristics = BOOL(WINAPI*)(HANDLE);

template <typename Function>
Function Entry(HMODULE module, const char* name)
{
    // A missing DLL and a missing export both come out as null, so callers make one test.
    return module == nullptr ? nullptr
                             : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
} // namespace

CCaptureThreadPriority::CCaptureThreadPriority()
    : m_avrt(LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
    , m_previous(GetThreadPriority(GetCurrentThread()))
{
    if (const auto set = Entry<SetCharacteristics>(m_avrt.Get(), "AvSetMmThreadCharacteristicsW"))
    {
        DWORD taskIndex = 0;
        m_task = set(L"Pro Audio", &taskIndex);
    }
    if (m_task == nullptr)
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

CCaptureThreadPriority::~CCaptureThreadPriority()
{
    if (m_task != nullptr)
    {
        if (const auto revert = Entry<RevertCharacteristics>(m_avrt.Get(), "AvRevertMmThreadCharacteristics"))
            revert(m_task);
        // The registration route never called SetThreadPriority, so m_previous is not written
        // back.
        return;
    }
    SetThreadPriority(GetCurrentThread(), m_previous);
}
} // namespace Velotra::Capture
