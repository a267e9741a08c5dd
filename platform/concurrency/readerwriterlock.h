#pragma once
// A non-recursive reader/writer lock over a slim reader/writer lock: many
// readers or one writer. The lock is not fair and not reentrant; a thread
// that holds it must not take it again.

#include <windows.h>

#include <atomic>

namespace Concurrency
{

class reader_writer_lock
{
public:
    reader_writer_lock() = default;
    reader_writer_lock(const reader_writer_lock&) = delete;
    reader_writer_lock& operator=(const reader_writer_lock&) = delete;

    void lock(); // as the writer
    bool try_lock();
    void lock_read(); // as one of the readers
    bool try_lock_read();
    void unlock(); // releases what the calling thread holds

    // Holds the lock as the writer for the guard's lifetime.
    class scoped_lock
    {
    public:
        explicit scoped_lock(reader_writer_lock& lock)
            : m_lock(lock)
        {
            m_lock.lock();
        }
        ~scoped_lock() { m_lock.unlock(); }
        scoped_lock(const scoped_lock&) = delete;
        scoped_lock& operator=(const scoped_lock&) = delete;

    private:
        reader_writer_lock& m_lock;
    };

    // Holds the lock as a reader for the guard's lifetime.
    class scoped_lock_read
    {
    public:
        explicit scoped_lock_read(reader_writer_lock& lock)
            : m_lock(lock)
        {
            m_lock.lock_read();
        }
        ~scoped_lock_read() { m_lock.unlock(); }
        scoped_lock_read(const scoped_lock_read&) = delete;
        scoped_lock_read& operator=(const scoped_lock_read&) = delete;

    private:
        reader_writer_lock& m_lock;
    };

private:
    SRWLOCK m_srw = SRWLOCK_INIT;
    // Set only while a writer holds the lock, so that unlock knows which
    // kind of release the holder needs.
    std::atomic<bool> m_writerHolds{false};
};

} // namespace Concurrency
