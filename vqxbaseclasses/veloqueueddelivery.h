#pragma once
// The output pin's delivery: through an output queue (the kit's COutputQueue,
// with a worker thread or on the caller's thread, as the queue decides) when
// one runs, else straight to the downstream pin. The queue option and its six
// parameters take effect at the next Start.
//
// Locks: none of its own. Start and Stop run under the filter lock (the pin's
//   Active and Inactive); the delivery calls run on the streaming thread with
//   no lock and read the queue unguarded, so a filter ends its deliveries
//   before Stop (the transform filter holds the streaming lock across its
//   output's Inactive; a source stops its push thread first).

#include <memory>

#include <windows.h>
#include <strmif.h>

#include "streams.h"

class CVeloQueuedDelivery
{
public:
    explicit CVeloQueuedDelivery(BOOL useQueue)
        : m_useQueue(useQueue)
    {
    }

    // Both only stored, for the next Start. Filter lock.
    void SetUseQueue(BOOL use) { m_useQueue = use; }
    void SetParameters(BOOL automatic, BOOL always, LONG batchSize, BOOL batchExact, LONG listSize, DWORD priority);

    // With the option on, a new queue to connected in place of one left from
    // before: E_OUTOFMEMORY when it cannot be allocated, the queue's own
    // failure when it cannot start (no queue is left then). Filter lock.
    HRESULT Start(IPin* connected);
    // Ends the queue's worker and drops what it still holds. Filter lock.
    void Stop() { m_queue.reset(); }

    // The queue while one runs.
    const COutputQueue* Queue() const { return m_queue.get(); }

    // Streaming thread, no lock. direct is the downstream pin used without a
    // queue (NULL when unconnected).
    // A sample: the queue takes a reference of its own and its result is
    // returned; without a queue the downstream Receive's, or VFW_E_NOT_CONNECTED.
    HRESULT Receive(IMemInputPin* direct, IMediaSample* sample);
    // Stream events, queued behind the samples; without a queue passed on when
    // connected. The downstream results are not returned.
    void EndOfStream(IPin* direct);
    void BeginFlush(IPin* direct);
    void EndFlush(IPin* direct);
    // S_OK with a queue; else the downstream NewSegment's result, or
    // VFW_E_NOT_CONNECTED.
    HRESULT NewSegment(IPin* direct, REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

private:
    BOOL m_useQueue;
    BOOL m_auto = TRUE;
    BOOL m_always = TRUE;
    LONG m_batchSize = 1;
    BOOL m_batchExact = FALSE;
    LONG m_listSize = 100;
    DWORD m_priority = THREAD_PRIORITY_NORMAL;
    std::unique_ptr<COutputQueue> m_queue;
};
