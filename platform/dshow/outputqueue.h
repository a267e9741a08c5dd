#pragma once
// Delivers samples and stream events to a downstream input pin, in order,
// either on the caller's thread or from a worker thread of its own, in
// batches through IMemInputPin::ReceiveMultiple.

#include <windows.h>
#include <strmif.h>

#include <deque>
#include <vector>

#include <wrl/client.h>

#include "critsec.h"
#include "uniqueresource.h"

// Default capacity hint of the queue.
inline constexpr LONG DEFAULTCACHE = 10;

// Not meant to be derived from; called from two threads at once.
// Locks: m_csQueue, its own, guards the queue, the remembered result and the
//   flags; it is innermost (taken under whatever the caller holds) and never
//   held while calling the downstream pin or setting the pop event.
// Threads: Receive, ReceiveMultiple, EOS, NewSegment, Reset and SendAnyway
//   come from the owner's streaming thread, one at a time; BeginFlush and
//   EndFlush from the thread that flushes, while streaming may go on.
//   Queued (IsQueued): the worker thread delivers, in order, and those calls
//   only queue. Otherwise the caller's thread delivers inside the call (a
//   partial batch waits for the next call that completes it).
// Flushing: BeginFlush drops what is queued and refuses samples (S_FALSE)
//   until EndFlush; events posted meanwhile are still delivered. When queued,
//   EndFlush waits until the worker has finished the delivery in progress,
//   so its caller must not hold a lock that delivery needs, and BeginFlush
//   must come first (the downstream pin's BeginFlush unblocks that delivery).
// Destruction: from any thread but the worker's; ends the worker first.
class COutputQueue
{
public:
    // bAuto: use a worker thread exactly when the downstream pin's
    //        ReceiveCanBlock says it can block; otherwise bQueue decides.
    // lBatchSize: samples handed over per ReceiveMultiple call.
    // bBatchExact: hold samples back until a whole batch is there (an end
    //        of stream, a new segment or SendAnyway hands over the rest).
    // lListSize: expected queue length. dwPriority: the worker's priority.
    // phr receives a failure (no IMemInputPin, no thread); S_OK is not written.
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE, LONG lBatchSize = 1,
                 BOOL bBatchExact = FALSE, LONG lListSize = DEFAULTCACHE, DWORD dwPriority = THREAD_PRIORITY_NORMAL);
    // Ends the worker and releases the samples still queued, undelivered.
    ~COutputQueue();
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    // Takes over the caller's reference to the sample. Once a delivery has
    // failed (or the pin answered S_FALSE), samples are dropped and that
    // result is returned until EndFlush or Reset; S_FALSE while flushing.
    HRESULT Receive(IMediaSample* pSample);
    // Receive for each sample; *nSamplesProcessed counts those accepted.
    HRESULT ReceiveMultiple(IMediaSample** ppSamples, long nSamples, long* nSamplesProcessed);

    // Queued behind the samples before them.
    void EOS();
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    // Clears the remembered delivery result, in order with the queue.
    void Reset();

    // Drops what is queued and tells the downstream pin at once.
    void BeginFlush();
    // Waits for a delivery in progress, then tells the downstream pin.
    void EndFlush();

    // Hands over a partial batch now.
    void SendAnyway();
    // True when nothing is queued and nothing is being delivered.
    BOOL IsIdle();
    // Signalled each time the worker takes work from the queue (NULL: none).
    void SetPopEvent(HANDLE hEvent);

    // Whether samples go through the worker thread.
    BOOL IsQueued() const { return m_hThread ? TRUE : FALSE; }

    // The construction parameters.
    BOOL Auto() const { return m_bAuto; }
    BOOL Queue() const { return m_bQueue; }
    LONG BatchSize() const { return m_lBatchSize; }
    BOOL BatchExact() const { return m_bBatchExact; }
    LONG ListSize() const { return m_lListSize; }
    DWORD Priority() const { return m_dwPriority; }

private:
    enum class PacketKind
    {
        Sample,
        EndOfStream,
        NewSegment,
        Reset
    };
    struct Packet
    {
        PacketKind kind = PacketKind::Sample;
        Microsoft::WRL::ComPtr<IMediaSample> sample;
        REFERENCE_TIME tStart = 0;
        REFERENCE_TIME tStop = 0;
        double dRate = 1.0;
    };

    HRESULT Start(IPin* pInputPin, BOOL bAuto, BOOL bQueue, DWORD dwPriority);
    static unsigned __stdcall ThreadEntry(void* pv);
    void ThreadProc();
    using Batch = std::vector<Microsoft::WRL::ComPtr<IMediaSample>>;

    // Under m_csQueue: takes the next batch or event the worker may deliver now.
    bool TakeWork(Batch& batch, Packet& event);
    // Hands the samples to the pin (unless flushing or failed) and releases them.
    HRESULT DeliverBatch(Batch& batch);
    void DeliverEvent(const Packet& event);
    // Queues an event, or on the caller's thread delivers the partial batch and the event.
    void PostEvent(Packet&& event);
    // Under m_csQueue.
    void DropQueued();
    void UpdateIdle();

    Microsoft::WRL::ComPtr<IPin> m_pin;
    Microsoft::WRL::ComPtr<IMemInputPin> m_inputPin;

    const BOOL m_bAuto;
    const BOOL m_bQueue;
    const LONG m_lBatchSize;
    const BOOL m_bBatchExact;
    const LONG m_lListSize;
    const DWORD m_dwPriority;

    // Guards every field below.
    CCritSec m_csQueue;
    std::deque<Packet> m_queue;
    Batch m_batch; // caller's-thread mode: the partial batch
    HRESULT m_hr = S_OK;
    bool m_bFlushing = false;
    bool m_bSendAnyway = false;
    bool m_bTerminate = false;
    bool m_bDelivering = false;
    HANDLE m_hPopEvent = nullptr;

    // Set once by the constructor; the destructor ends the worker before they close.
    Velotra::UniqueHandle m_hThread;
    Velotra::UniqueHandle m_hSendEvent; // auto-reset: work for the worker
    Velotra::UniqueHandle m_hIdleEvent; // manual-reset: nothing queued, nothing in delivery
};
