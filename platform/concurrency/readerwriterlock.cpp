#include "readerwriterlock.h"

namespace Concurrency
{

void reader_writer_lock::lock()
{
    AcquireSRWLockExclusive(&m_srw);
    m_writerHolds.store(true, std::memory_order_relaxed);
}

bool reader_writer_lock::try_lock()
{
    if (!TryAcquireSRWLockExclusive(&m_srw))
    {
        return false;
    }
    m_writerHolds.store(true, std::memory_order_relaxed);
    return true;
}

void reader_writer_lock::lock_read()
{
    AcquireSRWLockShared(&m_srw);
}

bool reader_writer_lock::try_lock_read()
{
    return TryAcquireSRWLockShared(&m_srw) != FALSE;
}

void reader_writer_lock::unlock()
{
    // While a reader holds the lock no writer can, so the flag is false for it.
    if (m_writerHolds.load(std::memory_order_relaxed))
    {
        m_writerHolds.store(false, std::memory_order_relaxed);
        ReleaseSRWLockExclusive(&m_srw);
    }
    else
    {
        ReleaseSRWLockShared(&m_srw);
    }
}

} // namespace Concurrency
