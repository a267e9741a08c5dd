/*
 * Sends samples and stream events by one of two routes, chosen afresh on each call by whether
 * m_queue is set. Start and Stop switch that route, and SetParameters only shapes the queue that
 * Start builds.
 */
#include "veloqueueddelivery.h"

#include <new>

void CVeloQueuedDelivery::SetParameters(BOOL automatic, BOOL always, LONG batchSize, BOOL batchExact, LONG listSize,
                                        DWORD priority)
{
    m_auto = automatic;
    m_always = always;
    m_batchSize = batchSize;
    m_batchExact = batchExact;
    m_listSize = listSize;
    m_priority = priority;
}

HRESULT CVeloQueuedDelivery::Start(IPin* connected)
{
    if (!m_useQueue)
        return S_OK;
    // The old queue goes before the new one is built, so a failure below leaves none and delivery
    // goes direct.
    Stop();
    HRESULT hr = S_OK;
    std::unique_ptr<COutputQueue> queue(new (std::nothrow) COutputQueue(connected, &hr, m_auto, m_always, m_batchSize,
                                                                        m_batchExact, m_listSize, m_priority));
    // Tested before hr: after a failed allocation the constructor never ran, so hr still reads
    // S_OK.
    if (queue == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(hr))
        return hr;
    m_queue = std::move(queue);
    return S_OK;
}

HRESULT CVeloQueuedDelivery::Receive(IMemInputPin* direct, IMediaSample* sample)
{
    if (m_queue != nullptr)
    {
        // The queue owns the reference it is handed and releases it after delivery.
        sample->AddRef();
        return m_queue->Receive(sample);
    }
    if (direct == nullptr)
        return VFW_E_NOT_CONNECTED;
    return direct->Receive(sample);
}

void CVeloQueuedDelivery::EndOfStream(IPin* direct)
{
    // Events take the samples' route, or an end of stream would overtake samples still queued.
    if (m_queue != nullptr)
        m_queue->EOS();
    else if (direct != nullptr)
        direct->EndOfStream();
}

void CVeloQueuedDelivery::BeginFlush(IPin* direct)
{
    if (m_queue != nullptr)
        m_queue->BeginFlush();
    else if (direct != nullptr)
        direct->BeginFlush();
}

void CVeloQueuedDelivery::EndFlush(IPin* direct)
{
    if (m_queue != nullptr)
        m_queue->EndFlush();
    else if (direct != nullptr)
        direct->EndFlush();
}

HRESULT CVeloQueuedDelivery::NewSegment(IPin* direct, REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (m_queue != nullptr)
    {
        // No result is taken from the queue, so S_OK means handed over, not accepted downstream.
        m_queue->NewSegment(start, stop, rate);
        return S_OK;
    }
    if (direct == nullptr)
        return VFW_E_NOT_CONNECTED;
    return direct->NewSegment(start, stop, rate);
}
