#include "testsinkfilter.h"

#include "testsinkpin.h"

CTestSinkFilter::CTestSinkFilter(TestSinkOptions options)
    : CTestRendererFilter(L"Test sink", CLSID_VqxTestSink)
    , m_options(std::move(options))
    , m_endOfStream(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_sampleArrived(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    AddInputPin();
}

CTestSinkFilter::~CTestSinkFilter() = default;

STDMETHODIMP CTestSinkFilter::Stop()
{
    CAutoLock lock(&m_csFilter);         // filter lock: the state change
    CAutoLock streaming(&m_csStreaming); // streaming lock: held by Receive
    {
        CAutoLock completion(&m_completionLock); // completion lock: shared with the streaming thread
        m_running = false;
        m_atEndOfStream = false;
    }
    return CVeloBaseFilter::Stop();
}

STDMETHODIMP CTestSinkFilter::Pause()
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change
    {
        CAutoLock completion(&m_completionLock); // completion lock: shared with the streaming thread
        m_running = false;
    }
    return CVeloBaseFilter::Pause();
}

STDMETHODIMP CTestSinkFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_csFilter); // filter lock: the state change
    const HRESULT hr = CVeloBaseFilter::Run(tStart);
    if (FAILED(hr))
        return hr;
    bool complete = false;
    {
        CAutoLock completion(&m_completionLock); // completion lock: shared with the streaming thread
        m_running = true;
        complete = m_atEndOfStream;
    }
    if (complete)
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
}

std::vector<ReceivedSample> CTestSinkFilter::Samples() const
{
    CAutoLock lock(&m_recordLock); // record lock: written on the streaming thread
    return m_samples;
}

size_t CTestSinkFilter::SampleCount() const
{
    CAutoLock lock(&m_recordLock); // record lock: written on the streaming thread
    return m_samples.size();
}

int CTestSinkFilter::EndOfStreamCount() const
{
    CAutoLock lock(&m_recordLock); // record lock: written on the streaming thread
    return m_endOfStreams;
}

int CTestSinkFilter::BeginFlushCount() const
{
    CAutoLock lock(&m_recordLock); // record lock: written on the streaming thread
    return m_beginFlushes;
}

int CTestSinkFilter::EndFlushCount() const
{
    CAutoLock lock(&m_recordLock); // record lock: written on the streaming thread
    return m_endFlushes;
}

std::vector<ReceivedSegment> CTestSinkFilter::Segments() const
{
    CAutoLock lock(&m_recordLock); // record lock: written on the streaming thread
    return m_segments;
}

void CTestSinkFilter::ClearRecords()
{
    CAutoLock lock(&m_recordLock); // record lock: written on the streaming thread
    m_samples.clear();
    m_segments.clear();
    m_endOfStreams = m_beginFlushes = m_endFlushes = 0;
}

bool CTestSinkFilter::WaitForSamples(size_t count, DWORD timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (SampleCount() < count)
    {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        WaitForSingleObject(m_sampleArrived.Get(), static_cast<DWORD>(deadline - now));
    }
    return true;
}

void CTestSinkFilter::RecordSample(ReceivedSample sample)
{
    {
        CAutoLock lock(&m_recordLock); // record lock: read by the test thread
        m_samples.push_back(std::move(sample));
    }
    SetEvent(m_sampleArrived.Get());
}

void CTestSinkFilter::RecordEndOfStream()
{
    {
        CAutoLock lock(&m_recordLock); // record lock: read by the test thread
        ++m_endOfStreams;
    }
    bool complete = false;
    {
        CAutoLock completion(&m_completionLock); // completion lock: shared with Run on the graph's thread
        m_atEndOfStream = true;
        complete = m_running;
    }
    if (complete)
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    SetEvent(m_endOfStream.Get());
}

void CTestSinkFilter::RecordFlush(bool begin)
{
    {
        CAutoLock lock(&m_recordLock); // record lock: read by the test thread
        ++(begin ? m_beginFlushes : m_endFlushes);
    }
    if (begin)
    {
        CAutoLock completion(&m_completionLock); // completion lock: a flush starts the stream again
        m_atEndOfStream = false;
    }
}

void CTestSinkFilter::RecordSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CAutoLock lock(&m_recordLock); // record lock: read by the test thread
    m_segments.push_back({start, stop, rate});
}
