#include "passthroughinputpin.h"

#include "passthroughfilter.h"
#include "passthroughoutputpin.h"

CPassThroughInputPin::CPassThroughInputPin(CPassThroughFilter* pFilter, HRESULT* phr)
    : CBaseInputPin(L"Kit pass-through input", pFilter, pFilter->FilterLock(), phr, L"In")
    , m_pPassThrough(pFilter)
{
}

HRESULT CPassThroughInputPin::CheckMediaType(const CMediaType* pmt)
{
    CPassThroughOutputPin* output = m_pPassThrough->Output();
    if (output->IsConnected())
        return *pmt == output->CurrentMediaType() ? S_OK : S_FALSE;
    return IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CPassThroughInputPin::Receive(IMediaSample* pSample)
{
    CAutoLock lock(m_pPassThrough->StreamingLock()); // streaming lock: one sample at a time
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    ++m_pPassThrough->Counts().samplesReceived;
    return m_pPassThrough->Transfer(pSample);
}

HRESULT STDMETHODCALLTYPE CPassThroughInputPin::EndOfStream()
{
    {
        CAutoLock lock(m_pPassThrough->StreamingLock()); // streaming lock: after the last sample
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK)
            return hr;
        ++m_pPassThrough->Counts().endOfStream;
    }
    // Passed on without the streaming lock: under Wine the renderer's EndOfStream can
    // still be in the graph's event sink when the graph is told to stop, and Stop takes
    // the streaming lock (see docs/platform-notes.md).
    return m_pPassThrough->Output()->DeliverEndOfStream();
}

HRESULT STDMETHODCALLTYPE CPassThroughInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock); // filter lock: flushing against state changes
    CBaseInputPin::BeginFlush();
    ++m_pPassThrough->Counts().beginFlush;
    CPassThroughOutputPin* output = m_pPassThrough->Output();
    return output->IsConnected() ? output->DeliverBeginFlush() : S_OK;
}

HRESULT STDMETHODCALLTYPE CPassThroughInputPin::EndFlush()
{
    CAutoLock lock(m_pLock); // filter lock: flushing against state changes
    ++m_pPassThrough->Counts().endFlush;
    m_pPassThrough->RunEndFlushHook();
    CPassThroughOutputPin* output = m_pPassThrough->Output();
    const HRESULT hr = output->IsConnected() ? output->DeliverEndFlush() : S_OK;
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT STDMETHODCALLTYPE CPassThroughInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    ++m_pPassThrough->Counts().newSegments;
    return m_pPassThrough->Output()->DeliverNewSegment(tStart, tStop, dRate);
}

HRESULT CPassThroughInputPin::Active()
{
    ++m_pPassThrough->Counts().inputActive;
    return CBaseInputPin::Active();
}

HRESULT CPassThroughInputPin::Inactive()
{
    ++m_pPassThrough->Counts().inputInactive;
    return CBaseInputPin::Inactive();
}

HRESULT CPassThroughInputPin::Run(REFERENCE_TIME tStart)
{
    ++m_pPassThrough->Counts().inputRun;
    return CBaseInputPin::Run(tStart);
}
