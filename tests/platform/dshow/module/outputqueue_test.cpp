// COutputQueue against a recording downstream pin, with samples of the
// platform's memory allocator.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <wrl/client.h>

#include <streams.h>
#include <uniqueresource.h>

#include "testwait.h"

using Microsoft::WRL::ComPtr;

namespace
{
// A downstream input pin that records what it is handed, in order. Only the
// operations the queue uses do anything.
class CRecordingPin
    : public IPin
    , public IMemInputPin
{
public:
    // An automatic queue goes by this answer: the table below expects a worker for S_OK and direct
    // delivery for S_FALSE.
    HRESULT m_canBlock = S_OK;
    // Receiving the sample with this id fails with m_failure.
    LONGLONG m_failAt = -1;
    // Can also be S_FALSE: anything but S_OK counts as a refusal for the queue, even a code that
    // SUCCEEDED accepts.
    HRESULT m_failure = E_FAIL;
    // Receiving the sample with this id waits until BeginFlush.
    LONGLONG m_blockAt = -1;
    // Manual-reset, so the test still sees it signalled if the worker got to the blocking sample
    // before the test began to wait.
    Velotra::UniqueHandle m_hBlocked{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Set from BeginFlush until EndFlush. Being manual-reset, it also lets through a wait that
    // starts after BeginFlush.
    Velotra::UniqueHandle m_hFlushed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    // Returns a copy made under the lock. Each entry ends with a space, which is why the expected
    // strings do too.
    std::string Log()
    {
        CAutoLock lock(&m_cs); // recorder lock: the log is written from the worker
        return m_log;
    }
    std::vector<long> BatchSizes()
    {
        CAutoLock lock(&m_cs); // recorder lock
        return m_batches;
    }
    // Id of the thread that made the latest ReceiveMultiple call, 0 before any delivery.
    DWORD DeliveryThread() const { return m_thread; }
    int DeliveryPriority() const { return m_priority; }

    // IUnknown: the test owns the object; references are not counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        // No AddRef here, as the counts are constants. The pin therefore has to outlive the queue,
        // and the tests see to that by giving the queue an inner scope.
        if (riid == IID_IUnknown || riid == IID_IPin)
            *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IMemInputPin)
            *ppv = static_cast<IMemInputPin*>(this);
        else
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return Record("E "); }
    HRESULT STDMETHODCALLTYPE BeginFlush() override
    {
        // Logged before the event is set. The other way round, the woken worker could write "done"
        // ahead of "BF" and the expected order would depend on timing.
        Record("BF ");
        SetEvent(m_hFlushed.Get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override
    {
        // Cleared so that a blocking sample after this flush would wait for a new BeginFlush.
        ResetEvent(m_hFlushed.Get());
        return Record("EF ");
    }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return Record("N "); }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override
    {
        long processed = 0;
        // A single sample is handled as an array of one, so it shows up in the batch sizes as 1.
        return ReceiveMultiple(&pSample, 1, &processed);
    }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** ppSamples, long nSamples, long* nProcessed) override
    {
        m_thread = GetCurrentThreadId();
        m_priority = GetThreadPriority(GetCurrentThread());
        {
            // Held for the push only. If it were kept through the wait below, BeginFlush on the
            // test's thread would stop in Record and never set the event the worker is waiting
            // for.
            CAutoLock lock(&m_cs); // recorder lock
            m_batches.push_back(nSamples);
        }
        *nProcessed = 0;
        for (long i = 0; i < nSamples; ++i)
        {
            REFERENCE_TIME start = 0, stop = 0;
            // The start time is the id that Sample() gave, so id 3 is logged as "S3 ".
            ppSamples[i]->GetTime(&start, &stop);
            Record("S" + std::to_string(start) + " ");
            if (start == m_blockAt)
            {
                SetEvent(m_hBlocked.Get());
                WaitForSingleObject(m_hFlushed.Get(), INFINITE);
                Record("done ");
            }
            // The refused sample is already in the log but not in *nProcessed. With m_failAt = 1,
            // samples 0 and 1 handed over together log "S0 S1 " and report one processed.
            if (start == m_failAt)
                return m_failure;
            ++*nProcessed;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return m_canBlock; }

private:
    // Always answers S_OK, so the stream event methods can return its result directly.
    HRESULT Record(const std::string& what)
    {
        CAutoLock lock(&m_cs); // recorder lock
        m_log += what;
        return S_OK;
    }

    // Guards the log and the batch list. The thread id and priority are atomics and are read
    // without it.
    CCritSec m_cs;
    std::string m_log;
    std::vector<long> m_batches;
    std::atomic<DWORD> m_thread = 0;
    std::atomic<int> m_priority = 0;
};

class OutputQueueTest : public ::testing::Test
{
protected:
    // More than the seven samples the longest test hands over, so GetBuffer in Sample() has a free
    // buffer without waiting for a delivery.
    static constexpr LONG kBuffers = 12;

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_allocator)),
                  S_OK);
        // In order: buffer count, bytes per buffer, alignment and prefix. Four bytes suffice
        // because the tests look at times, not at data.
        ALLOCATOR_PROPERTIES request = {kBuffers, 4, 1, 0}, actual = {};
        ASSERT_EQ(m_allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(actual.cBuffers, kBuffers);
        ASSERT_EQ(actual.cBuffers, kBuffers);
        // The allocator gives out no buffers until it is committed.
        ASSERT_EQ(m_allocator->Commit(), S_OK);
    }

    void TearDown() override
    {
        // The allocator has to be released while COM is still initialized on this thread.
        m_allocator->Decommit();
        m_allocator.Reset();
        CoUninitialize();
    }

    // A sample whose start time is its id; the caller's reference goes to the queue.
    IMediaSample* Sample(REFERENCE_TIME id)
    {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(m_allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        if (sample != nullptr)
        {
            REFERENCE_TIME stop = id + 1;
            sample->SetTime(&id, &stop);
        }
        return sample;
    }

    // Every buffer is back in the allocator: no sample was kept or leaked.
    void ExpectAllSamplesReleased()
    {
        // Takes all twelve buffers at once without waiting, so a single sample still referenced
        // somewhere makes one GetBuffer fail. The vector gives them back on return, leaving the
        // pool full for the next case.
        std::vector<ComPtr<IMediaSample>> all(kBuffers);
        for (auto& sample : all)
            EXPECT_EQ(m_allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    }

    static void WaitUntilIdle(COutputQueue& queue)
    {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(WaitUntil([&] { return queue.IsIdle(); }));
    }

    CRecordingPin m_pin;
    ComPtr<IMemAllocator> m_allocator;
};
} // namespace

// Runs the same script, five samples, a new segment, two samples and an end of stream, through
// each way of delivering. The log must be the same every time; only the grouping, the thread and
// its priority may differ.
TEST_F(OutputQueueTest, DeliversSamplesAndEventsInOrderInBatches)
{
    struct Case
    {
        const char* what;
        BOOL bAuto, bQueue;
        HRESULT canBlock;
        LONG batchSize;
        BOOL exact;
        int priority;
        bool queued;
        std::vector<long> batches; // empty: any grouping within the batch size
    };
    // The sizes follow from the script. Exact pairs give 2, 2 and then 1, because the new segment
    // pushes out the lone fifth sample, and 2 for the last two. Exact triples give 3, 2 and then
    // 2, sent at the end of the stream. Without exact batching, direct delivery passes on each
    // sample as it comes, even with a batch size of 3.
    const Case cases[] = {
        {"direct, one at a time", FALSE, FALSE, S_OK, 1, FALSE, THREAD_PRIORITY_NORMAL, false, {1, 1, 1, 1, 1, 1, 1}},
        {"direct, exact pairs", FALSE, FALSE, S_OK, 2, TRUE, THREAD_PRIORITY_NORMAL, false, {2, 2, 1, 2}},
        {"direct, batch size without exact",
         FALSE,
         FALSE,
         S_OK,
         3,
         FALSE,
         THREAD_PRIORITY_NORMAL,
         false,
         {1, 1, 1, 1, 1, 1, 1}},
        {"automatic, pin cannot block",
         TRUE,
         TRUE,
         S_FALSE,
         1,
         FALSE,
         THREAD_PRIORITY_NORMAL,
         false,
         {1, 1, 1, 1, 1, 1, 1}},
        {"automatic, pin can block", TRUE, FALSE, S_OK, 2, FALSE, THREAD_PRIORITY_BELOW_NORMAL, true, {}},
        {"worker, exact triples", FALSE, TRUE, S_FALSE, 3, TRUE, THREAD_PRIORITY_ABOVE_NORMAL, true, {3, 2, 2}},
        {"worker, one at a time", FALSE, TRUE, S_FALSE, 1, FALSE, THREAD_PRIORITY_NORMAL, true, {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRecordingPin pin;
        pin.m_canBlock = c.canBlock;
        HRESULT hr = S_OK;
        {
            // The inner scope destroys the queue before the samples are counted, so that a
            // reference it still held would be gone or show up as a leak.
            COutputQueue queue(&pin, &hr, c.bAuto, c.bQueue, c.batchSize, c.exact, DEFAULTCACHE,
                               static_cast<DWORD>(c.priority));
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(queue.IsQueued() != FALSE, c.queued);
            EXPECT_EQ(queue.BatchSize(), c.batchSize);
            EXPECT_EQ(queue.Priority(), static_cast<DWORD>(c.priority));
            for (REFERENCE_TIME id = 0; id < 5; ++id)
                EXPECT_EQ(queue.Receive(Sample(id)), S_OK);
            queue.NewSegment(0, 100, 1.0);
            for (REFERENCE_TIME id = 5; id < 7; ++id)
                EXPECT_EQ(queue.Receive(Sample(id)), S_OK);
            queue.EOS();
            // A worker must finish first, since destroying the queue drops whatever is still
            // waiting in it.
            WaitUntilIdle(queue);
        }
        EXPECT_EQ(pin.Log(), "S0 S1 S2 S3 S4 N S5 S6 E ");
        if (!c.batches.empty())
        {
            EXPECT_EQ(pin.BatchSizes(), c.batches);
        }
        // This is the only check on grouping for the row without a list, where the sizes depend on
        // how fast the worker runs.
        for (long size : pin.BatchSizes())
            EXPECT_LE(size, c.batchSize);
        if (c.queued)
        {
            EXPECT_NE(pin.DeliveryThread(), GetCurrentThreadId());
            EXPECT_EQ(pin.DeliveryPriority(), c.priority);
        }
        else
        {
            EXPECT_EQ(pin.DeliveryThread(), GetCurrentThreadId());
        }
        ExpectAllSamplesReleased();
    }
}

TEST_F(OutputQueueTest, FailedDeliveryDropsLaterSamplesUntilReset)
{
    for (BOOL worker : {FALSE, TRUE})
    {
        SCOPED_TRACE(worker ? "worker" : "direct");
        // S_FALSE is tried as well, because a sink refuses samples with it while flushing and it
        // has to stop the queue just as an error does.
        for (HRESULT failure : {E_FAIL, S_FALSE})
        {
            CRecordingPin pin;
            pin.m_failAt = 1;
            pin.m_failure = failure;
            HRESULT hr = S_OK;
            {
                COutputQueue queue(&pin, &hr, FALSE, worker);
                ASSERT_EQ(hr, S_OK);
                EXPECT_EQ(queue.Receive(Sample(0)), S_OK);
                // A worker queue only stores the sample and answers S_OK before the pin has seen
                // it, whereas direct delivery returns the pin's own answer.
                const HRESULT second = queue.Receive(Sample(1));
                WaitUntilIdle(queue);
                EXPECT_EQ(second, worker ? S_OK : failure);
                // The queue repeats the result of sample 1 without calling the pin, so "S2" is
                // missing from the log.
                EXPECT_EQ(queue.Receive(Sample(2)), failure) << "dropped after the failure";
                // Clears the remembered failure. The wait after it lets a worker get through the
                // reset before the next Receive looks at the result.
                queue.Reset();
                WaitUntilIdle(queue);
                EXPECT_EQ(queue.Receive(Sample(3)), S_OK);
                WaitUntilIdle(queue);
            }
            EXPECT_EQ(pin.Log(), "S0 S1 S3 ");
            ExpectAllSamplesReleased();
        }
    }
}

TEST_F(OutputQueueTest, FlushDropsQueuedSamplesAndWaitsForTheDeliveryInProgress)
{
    m_pin.m_blockAt = 0;
    HRESULT hr = S_OK;
    {
        COutputQueue queue(&m_pin, &hr, FALSE, TRUE);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(queue.Receive(Sample(0)), S_OK);
        // From here the worker sits inside the pin with sample 0, so samples 1 and 2 and the end
        // of stream are sure to pile up behind it.
        ASSERT_EQ(WaitForSingleObject(m_pin.m_hBlocked.Get(), kTestWaitMs), WAIT_OBJECT_0);
        ASSERT_EQ(queue.Receive(Sample(1)), S_OK);
        ASSERT_EQ(queue.Receive(Sample(2)), S_OK);
        queue.EOS();

        // Reaches the pin's BeginFlush, which sets m_hFlushed and so frees the worker.
        queue.BeginFlush();
        EXPECT_EQ(queue.Receive(Sample(3)), S_FALSE) << "refused while flushing";
        queue.EndFlush();
        // "done" stands before "EF", so the delivery in progress had ended by the time the pin got
        // EndFlush. Samples 1 and 2 and the end of stream left no trace.
        EXPECT_EQ(m_pin.Log(), "S0 BF done EF ");

        EXPECT_EQ(queue.Receive(Sample(4)), S_OK);
        WaitUntilIdle(queue);
    }
    EXPECT_EQ(m_pin.Log(), "S0 BF done EF S4 ");
    ExpectAllSamplesReleased();
}

TEST_F(OutputQueueTest, DestructionReleasesQueuedSamplesUndelivered)
{
    HRESULT hr = S_OK;
    {
        // An exact batch of ten holds the samples back in the queue.
        COutputQueue queue(&m_pin, &hr, FALSE, TRUE, 10, TRUE);
        ASSERT_EQ(hr, S_OK);
        for (REFERENCE_TIME id = 0; id < 3; ++id)
            ASSERT_EQ(queue.Receive(Sample(id)), S_OK);
        // Samples held back for a full batch count as work outstanding.
        EXPECT_FALSE(queue.IsIdle());
    }
    EXPECT_EQ(m_pin.Log(), "");
    ExpectAllSamplesReleased();
}

TEST_F(OutputQueueTest, SendAnywayHandsOverAPartialBatch)
{
    for (BOOL worker : {FALSE, TRUE})
    {
        SCOPED_TRACE(worker ? "worker" : "direct");
        CRecordingPin pin;
        HRESULT hr = S_OK;
        {
            COutputQueue queue(&pin, &hr, FALSE, worker, 4, TRUE);
            ASSERT_EQ(hr, S_OK);
            ASSERT_EQ(queue.Receive(Sample(0)), S_OK);
            ASSERT_EQ(queue.Receive(Sample(1)), S_OK);
            // Two samples of a batch of four are waiting. Without this call nothing would be
            // delivered and the queue would not become idle.
            queue.SendAnyway();
            WaitUntilIdle(queue);
            EXPECT_EQ(pin.Log(), "S0 S1 ");
        }
        // The braces make a vector with one element of value 2: a single batch of two samples.
        EXPECT_EQ(pin.BatchSizes(), std::vector<long>{2});
        ExpectAllSamplesReleased();
    }
}

TEST(OutputQueueConstruction, PinWithoutMemInputPinIsRefused)
{
    // Answers IUnknown calls only. The cast to IPin below works as long as the queue goes no
    // further than QueryInterface, AddRef and Release, which come first in the IPin vtable; any
    // other IPin call would run past its end.
    struct CPlainPin : IUnknown
    {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
    } plain;
    HRESULT hr = S_OK;
    COutputQueue queue(reinterpret_cast<IPin*>(&plain), &hr);
    // The constructor reports the pin's own QueryInterface failure through hr.
    EXPECT_EQ(hr, E_NOINTERFACE);
}
