/*
 * Turns what arrives at the input pin into records on the sink filter. Receive lets the base pin
 * judge a sample first, spends any configured delay, then copies the sample's properties into a
 * ReceivedSample and hands it to RecordSample. Flushes and segments are recorded before the base
 * handles them, while an end of stream goes to the filter alone. The sink's options steer each
 * stage, including which allocator upstream is offered.
 */
#include "testsinkpin.h"

#include <cstring>
#include <memory>

#include <wrl/client.h>

#include "adopt.h"
#include "testsinkfilter.h"

using Microsoft::WRL::ComPtr;

CTestSinkPin::CTestSinkPin(LPCWSTR objectName, CTestSinkFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CVeloInputPin(objectName, filter, filter->FilterLock(), phr, pinName)
    , m_pSink(filter)
{
}

HRESULT CTestSinkPin::CheckMediaType(const CMediaType* pmt)
{
    const auto& accept = m_pSink->Options().accept;
    if (accept.empty())
        return S_OK;
    for (const auto& type : accept)
    {
        if (*pmt == type)
            return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CTestSinkPin::Receive(IMediaSample* pSample)
{
    CAutoLock streaming(m_pSink->StreamingLock()); // streaming lock: Stop waits for this sample
    const HRESULT hr = CVeloInputPin::Receive(pSample);
    // S_FALSE ends here too, so a sample the base turns down without an error leaves no record.
    if (hr != S_OK)
        return hr;
    if (m_pSink->Options().receiveDelayMs != 0)
        Sleep(m_pSink->Options().receiveDelayMs);
    // The postfix count makes this a single stall: with stallAfterSamples 2, the samples compare
    // 0, 1, 2, and the third one sleeps. Samples are counted only while stallMs is set.
    if (m_pSink->Options().stallMs != 0 && m_received++ == m_pSink->Options().stallAfterSamples)
        Sleep(m_pSink->Options().stallMs);

    ReceivedSample record;
    LARGE_INTEGER now;
    // Read after the sleeps above, so the arrival time includes any delay or stall.
    QueryPerformanceCounter(&now);
    record.arrivalCounter = now.QuadPart;
    BYTE* buffer = nullptr;
    // The bytes are copied because the buffer can be reused once the sample is released.
    if (m_pSink->Options().recordData && SUCCEEDED(pSample->GetPointer(&buffer)) && buffer != nullptr)
        record.data.assign(buffer, buffer + pSample->GetActualDataLength());
    record.bufferSize = pSample->GetSize();
    record.sampleFlags = m_SampleProps.dwSampleFlags;
    record.typeSpecificFlags = m_SampleProps.dwTypeSpecificFlags;
    record.start = m_SampleProps.tStart;
    record.stop = m_SampleProps.tStop;
    record.streamId = m_SampleProps.dwStreamId;
    if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 && m_SampleProps.pMediaType != nullptr)
        record.mediaType = std::make_shared<CMediaType>(*m_SampleProps.pMediaType);
    record.hasMediaTime = pSample->GetMediaTime(&record.mediaStart, &record.mediaStop) == S_OK;
    ComPtr<IVqxMediaSample> vqxSample;
    if (SUCCEEDED(pSample->QueryInterface(IID_PPV_ARGS(&vqxSample))))
    {
        ULONG size = 0;
        BYTE* block = nullptr;
        if (SUCCEEDED(vqxSample->GetPropertyBlock(&size, &block)))
        {
            if (block != nullptr)
                record.propertyBlock.assign(block, block + size);
            // The block is the caller's to free, and CoTaskMemFree accepts null.
            CoTaskMemFree(block);
        }
        record.hasScale =
            SUCCEEDED(vqxSample->GetScale1(&record.scale1)) && SUCCEEDED(vqxSample->GetScale2(&record.scale2));
    }
    record.threadId = GetCurrentThreadId();
    record.state = m_pSink->State();
    m_pSink->RecordSample(std::move(record));
    // The assignment releases the previous sample, so at most one buffer is kept from its
    // allocator between calls.
    if (m_pSink->Options().holdLastSample)
        m_held = pSample;
    return S_OK;
}

HRESULT CTestSinkPin::Inactive()
{
    {
        // The inner scope drops the held sample and then the lock before the base goes inactive.
        CAutoLock streaming(m_pSink->StreamingLock()); // streaming lock: m_held, apart from Receive
        m_held.Reset();
    }
    return CVeloInputPin::Inactive();
}

// Not passed to the base. The filter decides whether EC_COMPLETE goes now or on a later Run.
STDMETHODIMP CTestSinkPin::EndOfStream()
{
    m_pSink->RecordEndOfStream();
    return S_OK;
}

STDMETHODIMP CTestSinkPin::BeginFlush()
{
    // Recording the start of a flush also clears the filter's end of stream mark. No streaming
    // lock is taken here, since a Receive may be holding it.
    m_pSink->RecordFlush(true);
    return CVeloInputPin::BeginFlush();
}

STDMETHODIMP CTestSinkPin::EndFlush()
{
    m_pSink->RecordFlush(false);
    return CVeloInputPin::EndFlush();
}

STDMETHODIMP CTestSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_pSink->RecordSegment(tStart, tStop, dRate);
    return CVeloInputPin::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CTestSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (!m_pSink->Options().hasRequirements)
        return CVeloInputPin::GetAllocatorRequirements(pProps);
    if (pProps == nullptr)
        return E_POINTER;
    *pProps = m_pSink->Options().requirements;
    return S_OK;
}

// An allocator from the options wins, then the base's own when allocatorCap is negative, and
// otherwise the capping one. A cap of 0 therefore still selects the capping allocator.
STDMETHODIMP CTestSinkPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (m_pSink->Options().allocator != nullptr)
    {
        if (ppAllocator == nullptr)
            return E_POINTER;
        return m_pSink->Options().allocator.CopyTo(ppAllocator);
    }
    if (m_pSink->Options().allocatorCap < 0)
        return CVeloInputPin::GetAllocator(ppAllocator);
    if (ppAllocator == nullptr)
        return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock); // pin lock (the filter lock): the allocator is made once
    if (m_capping == nullptr)
    {
        HRESULT hr = S_OK;
        // No resizing: the buffers stay at the capped size for the whole stream.
        const HostileAllocatorOptions options{.resizable = false,
                                              .cap = m_pSink->Options().allocatorCap,
                                              .capReportsRequest = m_pSink->Options().capReportsRequest};
        ComPtr<CHostileAllocator> capping = Velotra::Adopt(new CHostileAllocator(options, &hr));
        // Checked before m_capping is set, so a failed allocator is not kept and the next call
        // tries again.
        if (FAILED(hr))
            return hr;
        m_capping = std::move(capping);
    }
    return m_capping.CopyTo(ppAllocator);
}
