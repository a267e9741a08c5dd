#include "outputqueue.h"

#include <process.h>

#include <algorithm>
#include <utility>

#include "adopt.h"

using Microsoft::WRL::ComPtr;

COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG lBatchSize, BOOL bBatchExact,
                           LONG lListSize, DWORD dwPriority)
    : m_pin(pInputPin)
    , m_bAuto(bAuto)
    , m_bQueue(bQueue)
    , m_lBatchSize(std::max<LONG>(lBatchSize, 1))
    , m_bBatchExact(bBatchExact)
    , m_lListSize(lListSize)
    , m_dwPriority(dwPriority)
{
    const HRESULT hr = Start(pInputPin, bAuto, bQueue, dwPriority);
    if (FAILED(hr) && phr != nullptr)
        *phr = hr;
}

HRESULT COutputQueue::Start(IPin* pInputPin, BOOL bAuto, BOOL bQueue, DWORD dwPriority)
{
    if (pInputPin == nullptr)
        return E_POINTER;
    const HRESULT hr = pInputPin->QueryInterface(IID_PPV_ARGS(&m_inputPin));
    if (FAILED(hr))
        return hr;

    const bool useThread = bAuto ? m_inputPin->ReceiveCanBlock() == S_OK : bQueue != FALSE;
    if (!useThread)
    {
        m_batch.reserve(static_cast<size_t>(m_lBatchSize));
        return S_OK;
    }

    m_hSendEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hIdleEvent.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (!m_hSendEvent || !m_hIdleEvent)
        return HRESULT_FROM_WIN32(GetLastError());
    // The worker is the last thing made: nothing after it can fail.
    const uintptr_t thread = _beginthreadex(nullptr, 0, &COutputQueue::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
    if (thread == 0)
        return E_OUTOFMEMORY;
    m_hThread.Reset(reinterpret_cast<HANDLE>(thread));
    SetThreadPriority(m_hThread.Get(), static_cast<int>(dwPriority));
    ResumeThread(m_hThread.Get());
    return S_OK;
}

COutputQueue::~COutputQueue()
{
    if (m_hThread)
    {
        {
            // Queue lock: the worker checks the flag before taking more work.
            CAutoLock lock(&m_csQueue);
            m_bTerminate = true;
            DropQueued();
        }
        SetEvent(m_hSendEvent.Get());
        // The worker has ended before the handles close with the members.
        WaitForSingleObject(m_hThread.Get(), INFINITE);
    }
    // Queue lock: samples still held are released undelivered.
    CAutoLock lock(&m_csQueue);
    DropQueued();
}

HRESULT COutputQueue::Receive(IMediaSample* pSample)
{
    if (pSample == nullptr)
        return E_POINTER;
    // The caller's reference is ours from here on.
    ComPtr<IMediaSample> sample = Velotra::Adopt(pSample);

    Batch ready;
    {
        // Queue lock: the queue and the remembered result change together.
        CAutoLock lock(&m_csQueue);
        if (m_bFlushing)
            return S_FALSE;
        if (m_hr != S_OK)
            return m_hr;
        if (IsQueued())
        {
            Packet packet;
            packet.sample = std::move(sample);
            m_queue.push_back(std::move(packet));
            UpdateIdle();
            SetEvent(m_hSendEvent.Get());
            return S_OK;
        }
        m_batch.push_back(std::move(sample));
        if (m_bBatchExact && !m_bSendAnyway && m_batch.size() < static_cast<size_t>(m_lBatchSize))
            return S_OK;
        m_bSendAnyway = false;
        ready.swap(m_batch);
    }
    return DeliverBatch(ready);
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** ppSamples, long nSamples, long* nSamplesProcessed)
{
    if (nSamplesProcessed == nullptr || (ppSamples == nullptr && nSamples > 0))
        return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    for (long i = 0; i < nSamples; ++i)
    {
        hr = Receive(ppSamples[i]);
        if (hr != S_OK)
        {
            // Receive took over this sample; the rest stay the caller's.
            return hr;
        }
        ++*nSamplesProcessed;
    }
    return hr;
}

void COutputQueue::EOS()
{
    Packet packet;
    packet.kind = PacketKind::EndOfStream;
    PostEvent(std::move(packet));
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    Packet packet;
    packet.kind = PacketKind::NewSegment;
    packet.tStart = tStart;
    packet.tStop = tStop;
    packet.dRate = dRate;
    PostEvent(std::move(packet));
}

void COutputQueue::Reset()
{
    Packet packet;
    packet.kind = PacketKind::Reset;
    PostEvent(std::move(packet));
}

void COutputQueue::PostEvent(Packet&& event)
{
    Batch ready;
    {
        // Queue lock: the event goes behind everything queued before it.
        CAutoLock lock(&m_csQueue);
        if (IsQueued())
        {
            m_queue.push_back(std::move(event));
            UpdateIdle();
            SetEvent(m_hSendEvent.Get());
            return;
        }
        ready.swap(m_batch);
    }
    if (!ready.empty())
        DeliverBatch(ready);
    DeliverEvent(event);
}

void COutputQueue::BeginFlush()
{
    {
        // Queue lock: from here on samples are refused and nothing queued is delivered.
        CAutoLock lock(&m_csQueue);
        m_bFlushing = true;
        DropQueued();
        UpdateIdle();
    }
    // Unblocks a delivery in progress downstream.
    m_pin->BeginFlush();
}

void COutputQueue::EndFlush()
{
    // A sample in delivery must arrive before the downstream pin ends its flush.
    if (IsQueued())
        WaitForSingleObject(m_hIdleEvent.Get(), INFINITE);
    m_pin->EndFlush();
    // Queue lock: streaming resumes with a clean result.
    CAutoLock lock(&m_csQueue);
    m_bFlushing = false;
    m_hr = S_OK;
}

void COutputQueue::SendAnyway()
{
    Batch ready;
    {
        // Queue lock: the flag and the partial batch change together.
        CAutoLock lock(&m_csQueue);
        m_bSendAnyway = true;
        if (IsQueued())
        {
            SetEvent(m_hSendEvent.Get());
            return;
        }
        m_bSendAnyway = false;
        ready.swap(m_batch);
    }
    if (!ready.empty())
        DeliverBatch(ready);
}

BOOL COutputQueue::IsIdle()
{
    // Queue lock: a consistent view of the queue and the worker.
    CAutoLock lock(&m_csQueue);
    return m_queue.empty() && m_batch.empty() && !m_bDelivering;
}

void COutputQueue::SetPopEvent(HANDLE hEvent)
{
    // Queue lock: the worker reads the handle under it.
    CAutoLock lock(&m_csQueue);
    m_hPopEvent = hEvent;
}

unsigned __stdcall COutputQueue::ThreadEntry(void* pv)
{
    static_cast<COutputQueue*>(pv)->ThreadProc();
    return 0;
}

void COutputQueue::ThreadProc()
{
    for (;;)
    {
        WaitForSingleObject(m_hSendEvent.Get(), INFINITE);
        for (;;)
        {
            Batch batch;
            Packet event;
            HANDLE hPopEvent = nullptr;
            {
                // Queue lock: take the next piece of work.
                CAutoLock lock(&m_csQueue);
                if (m_bTerminate)
                    return;
                if (!TakeWork(batch, event))
                {
                    m_bDelivering = false;
                    UpdateIdle();
                    break;
                }
                hPopEvent = m_hPopEvent;
            }
            if (hPopEvent != nullptr)
                SetEvent(hPopEvent);
            if (!batch.empty())
                DeliverBatch(batch);
            else
                DeliverEvent(event);
        }
    }
}

bool COutputQueue::TakeWork(Batch& batch, Packet& event)
{
    if (m_queue.empty())
        return false;

    size_t samples = 0;
    bool eventFollows = false;
    for (const Packet& packet : m_queue)
    {
        if (packet.kind != PacketKind::Sample)
        {
            eventFollows = true;
            break;
        }
        if (++samples == static_cast<size_t>(m_lBatchSize))
            break;
    }

    if (samples == 0)
    {
        event = std::move(m_queue.front());
        m_queue.pop_front();
    }
    else
    {
        const bool ready =
            samples == static_cast<size_t>(m_lBatchSize) || !m_bBatchExact || m_bSendAnyway || eventFollows;
        if (!ready)
            return false;
        for (size_t i = 0; i < samples; ++i)
        {
            batch.push_back(std::move(m_queue.front().sample));
            m_queue.pop_front();
        }
        if (m_queue.empty())
            m_bSendAnyway = false;
    }
    m_bDelivering = true;
    UpdateIdle();
    return true;
}

HRESULT COutputQueue::DeliverBatch(Batch& batch)
{
    HRESULT hr = S_OK;
    {
        // Queue lock: a flush or an earlier failure cancels the delivery.
        CAutoLock lock(&m_csQueue);
        if (m_bFlushing)
            hr = S_FALSE;
        else
            hr = m_hr;
    }
    if (hr == S_OK)
    {
        std::vector<IMediaSample*> samples;
        samples.reserve(batch.size());
        for (const auto& sample : batch)
            samples.push_back(sample.Get());
        long processed = 0;
        hr = m_inputPin->ReceiveMultiple(samples.data(), static_cast<long>(samples.size()), &processed);
        if (hr != S_OK)
        {
            // Queue lock: later samples are dropped with this result.
            CAutoLock lock(&m_csQueue);
            if (!m_bFlushing)
                m_hr = hr;
        }
    }
    batch.clear();
    return hr;
}

void COutputQueue::DeliverEvent(const Packet& event)
{
    switch (event.kind)
    {
    case PacketKind::EndOfStream:
        m_pin->EndOfStream();
        break;
    case PacketKind::NewSegment:
        m_pin->NewSegment(event.tStart, event.tStop, event.dRate);
        break;
    case PacketKind::Reset:
    {
        // Queue lock: the remembered result.
        CAutoLock lock(&m_csQueue);
        m_hr = S_OK;
        break;
    }
    case PacketKind::Sample:
        break;
    }
}

void COutputQueue::DropQueued()
{
    m_queue.clear();
    m_batch.clear();
}

void COutputQueue::UpdateIdle()
{
    if (!m_hIdleEvent)
        return;
    if (m_queue.empty() && !m_bDelivering)
        SetEvent(m_hIdleEvent.Get());
    else
        ResetEvent(m_hIdleEvent.Get());
}
