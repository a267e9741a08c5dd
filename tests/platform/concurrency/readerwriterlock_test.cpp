// The reader/writer lock: shared readers, one exclusive writer.
#include "readerwriterlock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Concurrency::reader_writer_lock;

// Probes one reader_writer_lock from the thread that holds it and from a second thread, then loads
// another with eight threads. The first test takes its lock through three states, read-held,
// write-held and free again, and the try_ calls show what each state admits. The second test
// depends on writers excluding one another for its final total.
TEST(ReaderWriterLock, ReadersShareAndExcludeTheWriter)
{
    reader_writer_lock lock;
    {
        reader_writer_lock::scoped_lock_read first(lock);
        EXPECT_TRUE(lock.try_lock_read()) << "a second reader joins";
        EXPECT_FALSE(lock.try_lock()) << "no writer while readers hold it";
        // Gives back the hold won by try_lock_read; the guard releases its own at the end of the
        // block.
        lock.unlock();
    }
    {
        reader_writer_lock::scoped_lock writer(lock);
        bool readerGot = true;
        bool writerGot = true;
        // Other threads: the lock is not reentrant, so the probes must not be the holder.
        std::thread([&] {
            readerGot = lock.try_lock_read();
            writerGot = lock.try_lock();
        }).join();
        EXPECT_FALSE(readerGot);
        EXPECT_FALSE(writerGot);
    }
    ASSERT_TRUE(lock.try_lock()) << "both guards released";
    lock.unlock();
    ASSERT_TRUE(lock.try_lock_read());
    lock.unlock();
}

TEST(ReaderWriterLock, WritersUpdateOneAtATime)
{
    reader_writer_lock lock;
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                if (i % 4 == 0)
                {
                    reader_writer_lock::scoped_lock_read reader(lock);
                    volatile long long seen = counter;
                    (void)seen;
                }
                else
                {
                    reader_writer_lock::scoped_lock writer(lock);
                    counter = counter + 1;
                }
            }
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    // Every fourth pass reads, so each thread writes 15000 times out of 20000. counter is a plain
    // variable: two writers inside together could lose an increment and lower the total.
    EXPECT_EQ(8 * 15000, counter);
}
