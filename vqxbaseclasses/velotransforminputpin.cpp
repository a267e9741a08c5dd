#include "velotransforminputpin.h"

#include "velotransformfilter.h"
#include "velotransformoutputpin.h"

CVeloTransformInputPin::CVeloTransformInputPin(LPCWSTR objectName, CVeloTransformFilter* filter, HRESULT* phr,
                                               LPCWSTR pinName)
    : CVeloInputPin(objectName, filter, filter->FilterLock(), phr, pinName)
    , m_pTransformFilter(filter)
{
}

CVeloTransformInputPin::~CVeloTransformInputPin() = default;

HRESULT CVeloTransformInputPin::CheckMediaType(const CMediaType* pmt)
{
    const HRESULT hr = CVeloTransformFilter::AsRefusal(m_pTransformFilter->CheckInputType(pmt));
    if (hr == S_FALSE)
        return hr;
    if (!m_pTransformFilter->OutputConnected())
        return S_OK;
    CVeloTransformOutputPin* output = m_pTransformFilter->OutputPin();
    // A copy: a neighbour's QueryAccept runs while the streaming thread may change the output type.
    CMediaType outputType;
    if (FAILED(output->CopyStreamType(outputType)))
        return S_FALSE;
    return CVeloTransformFilter::AsRefusal(m_pTransformFilter->CheckTransform(pmt, &outputType));
}

HRESULT CVeloTransformInputPin::SetMediaType(const CMediaType* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    if (IsStopped())
    {
        m_streamTypeChanged = false;
        if (SUCCEEDED(m_mt.Set(*pmt)))
            PropagateStreamDescription();
    }
    else
    {
        // A sample's type change: the connection type stays, the values follow it.
        const HRESULT hr = m_streamType.Set(*pmt);
        if (FAILED(hr))
            return hr;
        m_streamTypeChanged = true;
    }
    m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
    return S_OK;
}

HRESULT CVeloTransformInputPin::CheckConnect(IPin* pPin)
{
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CVeloInputPin::CheckConnect(pPin);
}

HRESULT CVeloTransformInputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CVeloInputPin::BreakConnect();
}

HRESULT CVeloTransformInputPin::CompleteConnect(IPin* pReceivePin)
{
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVeloTransformInputPin::CheckStreaming()
{
    if (!m_pTransformFilter->OutputConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    return m_streamFailure;
}

void CVeloTransformInputPin::FailStream(HRESULT hr)
{
    m_streamFailure = FAILED(hr) ? hr : VFW_E_RUNTIME_ERROR;
}

void CVeloTransformInputPin::MarkStreamFailed()
{
    m_streamFailure = VFW_E_RUNTIME_ERROR;
}

void CVeloTransformInputPin::ClearStreamFailure()
{
    m_streamFailure = S_OK;
}

STDMETHODIMP CVeloTransformInputPin::EndOfStream()
{
    CAutoLock streaming(m_pTransformFilter->StreamingLock()); // streaming lock: ordered with samples
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->EndOfStream();
}

STDMETHODIMP CVeloTransformInputPin::BeginFlush()
{
    CAutoLock lock(m_pTransformFilter->FilterLock()); // filter lock: flushing is a control step, and the flushing mark
    m_bFlushing = TRUE;
    if (m_pTransformFilter->OutputConnected())
        return m_pTransformFilter->BeginFlush();
    return S_OK;
}

STDMETHODIMP CVeloTransformInputPin::EndFlush()
{
    CAutoLock lock(m_pTransformFilter->FilterLock()); // filter lock: flushing is a control step, and its marks
    if (m_pTransformFilter->OutputConnected())
        m_pTransformFilter->EndFlush();
    if (m_bFlushing)
    {
        // Streaming lock, after the filter lock: a sample still in progress
        // (begun before the flush) ends first, so its failure cannot outlive
        // the flush and fail the stream after a seek.
        CAutoLock streaming(m_pTransformFilter->StreamingLock());
        m_bFlushing = FALSE;
        m_streamFailure = S_OK;
    }
    return S_OK;
}

STDMETHODIMP CVeloTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CVeloInputPin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CVeloTransformInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    // The filter compares with the output while the old allocator is still in
    // place. A graph that reconnects the output at once (Wine's does) sizes it
    // from the allocator being notified, as a later reconnection would.
    m_pNotifiedAllocator = pAllocator;
    const HRESULT hr = m_pTransformFilter->NotifyAllocator(pAllocator, bReadOnly);
    m_pNotifiedAllocator = nullptr;
    if (FAILED(hr))
        return hr;
    return CVeloInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CVeloTransformInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    return m_pTransformFilter->GetAllocatorRequirements(pProps);
}

STDMETHODIMP CVeloTransformInputPin::Receive(IMediaSample* pSample)
{
    CAutoLock streaming(m_pTransformFilter->StreamingLock()); // streaming lock: one sample at a time, apart from Stop
    const HRESULT hr = CVeloInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    // The filter applies a type change the pin accepted, or refuses it.
    return m_pTransformFilter->Receive(pSample);
}
