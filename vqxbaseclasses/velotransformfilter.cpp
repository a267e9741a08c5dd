#include "velotransformfilter.h"

#include <new>

#include <oleauto.h>
#include <wrl/client.h>

#include "velotransforminputpin.h"
#include "velotransformoutputpin.h"

using Microsoft::WRL::ComPtr;

CVeloTransformFilter::CVeloTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CVeloBaseFilter(pName, pUnk, clsid)
{
}

CVeloTransformFilter::~CVeloTransformFilter() = default;

int CVeloTransformFilter::GetPinCount()
{
    return 2;
}

CBasePin* CVeloTransformFilter::GetPin(int n)
{
    // A caller sees the pins only once both exist; the lists are read unlocked after that.
    if (!m_pinsCreated.load(std::memory_order_acquire))
    {
        CAutoLock lock(&m_csFilter);  // filter lock: the pins are created once, together
        if (m_pInput == nullptr && FAILED(AddInputPin()))
            return nullptr;
        if (m_pOutput == nullptr && FAILED(AddOutputPin()))
        {
            // No half-made filter: a later GetPin tries both again.
            ReleaseInputPins();
            m_pInput = nullptr;
            return nullptr;
        }
        m_pinsCreated.store(true, std::memory_order_release);
    }
    return CVeloBaseFilter::GetPin(n);
}

HRESULT CVeloTransformFilter::CreateInputPin(LPCWSTR /*objectName*/, LPCWSTR pinName, int /*number*/,
                                             CVeloInputPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CVeloTransformInputPin(L"Transform input pin", this, &hr, pinName);
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    // A kit-level construction failure comes back with the pin; the caller discards it.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVeloTransformFilter::CreateOutputPin(LPCWSTR /*objectName*/, LPCWSTR pinName, int /*number*/,
                                              CVeloOutputPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CVeloTransformOutputPin(L"Transform output pin", this, &hr, pinName);
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    // A pin without its stream description comes back with the failure; the caller discards it.
    return hr;
}

HRESULT CVeloTransformFilter::AddInputPin()
{
    const HRESULT hr = CVeloBaseFilter::AddInputPin();
    m_pInput = SUCCEEDED(hr) ? dynamic_cast<CVeloTransformInputPin*>(GetInputPin(0)) : nullptr;
    return hr;
}

HRESULT CVeloTransformFilter::AddOutputPin()
{
    const HRESULT hr = CVeloBaseFilter::AddOutputPin();
    m_pOutput = SUCCEEDED(hr) ? dynamic_cast<CVeloTransformOutputPin*>(GetOutputPin(0)) : nullptr;
    return hr;
}

HRESULT CVeloTransformFilter::GetInputPinName(int /*number*/, BSTR* name)
{
    if (name == nullptr)
        return E_POINTER;
    *name = SysAllocString(L"Input");
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVeloTransformFilter::GetOutputPinName(int /*number*/, BSTR* name)
{
    if (name == nullptr)
        return E_POINTER;
    *name = SysAllocString(L"Output");
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool CVeloTransformFilter::BothPinsConnected() const
{
    return m_pInput != nullptr && m_pOutput != nullptr && m_pInput->IsConnected() && m_pOutput->IsConnected();
}

STDMETHODIMP CVeloTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);  // filter lock: the state change, taken before the streaming lock
    if (m_State == State_Stopped)
        return S_OK;
    if (!BothPinsConnected())
    {
        m_bEOSDelivered = FALSE;
        return CVeloBaseFilter::Stop();
    }
    // Deactivating the input first releases a Receive blocked in the upstream
    // allocator; then the streaming lock waits for the one in progress.
    m_pInput->Inactive();
    CAutoLock streaming(&m_csStreaming);  // streaming lock: no Receive runs while streaming stops
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr))
    {
        m_bEOSDelivered = FALSE;
        hr = CVeloBaseFilter::Stop();
    }
    return hr;
}

STDMETHODIMP CVeloTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);  // filter lock: the state change, taken before the streaming lock
    if (m_State == State_Paused)
        return S_OK;
    if (m_pInput == nullptr || !m_pInput->IsConnected())
    {
        // Nothing will arrive: tell downstream once, until the next Stop.
        if (m_pOutput != nullptr && !m_bEOSDelivered)
        {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
        return S_OK;
    }
    if (m_pOutput == nullptr || !m_pOutput->IsConnected())
    {
        m_State = State_Paused;
        return S_OK;
    }
    if (m_State == State_Stopped)
    {
        CAutoLock streaming(&m_csStreaming);  // streaming lock: streaming starts before the pins run
        const HRESULT hr = StartStreaming();
        if (FAILED(hr))
            return hr;
    }
    return CVeloBaseFilter::Pause();
}

HRESULT CVeloTransformFilter::CheckTransform(const CMediaType* /*mtIn*/, const CMediaType* /*mtOut*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::SetMediaType(PIN_DIRECTION /*direction*/, const CMediaType* /*pmt*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pRequest)
{
    if (pAllocator == nullptr || pRequest == nullptr)
        return E_POINTER;
    IMemAllocator* inputAllocator = m_pInput != nullptr && m_pInput->IsConnected() ? m_pInput->NegotiatedAllocator() : nullptr;
    if (inputAllocator != nullptr)
    {
        ALLOCATOR_PROPERTIES input{};
        const HRESULT hr = inputAllocator->GetProperties(&input);
        if (FAILED(hr))
            return hr;
        pRequest->cbBuffer = static_cast<LONG>(ConvertBufferSize(TRUE, static_cast<ULONG>(input.cbBuffer)));
    }
    if (pRequest->cBuffers < 1)
        pRequest->cBuffers = 1;
    if (pRequest->cbBuffer < 1)
        pRequest->cbBuffer = 1;

    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAllocator->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < pRequest->cBuffers || actual.cbBuffer < pRequest->cbBuffer ||
        actual.cbAlign < pRequest->cbAlign)
        return E_FAIL;
    return S_OK;
}

HRESULT CVeloTransformFilter::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (m_pOutput == nullptr || !m_pOutput->IsConnected() || m_pOutput->DownstreamInputPin() == nullptr)
        return E_NOTIMPL;
    if (pProps == nullptr)
        return E_POINTER;
    const HRESULT hr = m_pOutput->DownstreamInputPin()->GetAllocatorRequirements(pProps);
    if (FAILED(hr))
        return hr;
    if (pProps->cbBuffer != 0)
    {
        pProps->cbBuffer = static_cast<LONG>(ConvertBufferSize(FALSE, static_cast<ULONG>(pProps->cbBuffer)));
        pProps->cBuffers = 0;
        pProps->cbAlign = 0;
        pProps->cbPrefix = 0;
    }
    return hr;
}

HRESULT CVeloTransformFilter::NotifyAllocator(IMemAllocator* pAllocator, BOOL /*bReadOnly*/)
{
    if (m_pOutput == nullptr || !m_pOutput->IsConnected())
        return S_OK;
    if (pAllocator == nullptr)
        return E_POINTER;
    if (m_pOutput->Allocator() == nullptr)
        return VFW_E_NO_ALLOCATOR;
    ALLOCATOR_PROPERTIES input{};
    HRESULT hr = pAllocator->GetProperties(&input);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES output{};
    hr = m_pOutput->Allocator()->GetProperties(&output);
    if (FAILED(hr))
        return hr;
    if (ConvertBufferSize(TRUE, static_cast<ULONG>(input.cbBuffer)) == static_cast<ULONG>(output.cbBuffer))
        return S_OK;
    return m_pOutput->RequestReconnect(&m_pOutput->CurrentMediaType());
}

HRESULT CVeloTransformFilter::StartStreaming()
{
    return S_OK;
}

HRESULT CVeloTransformFilter::StopStreaming()
{
    return S_OK;
}

HRESULT CVeloTransformFilter::AlterQuality(Quality /*q*/)
{
    return S_FALSE;
}

HRESULT CVeloTransformFilter::CheckConnect(PIN_DIRECTION /*direction*/, IPin* /*pPin*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::BreakConnect(PIN_DIRECTION /*direction*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/)
{
    return S_OK;
}

HRESULT CVeloTransformFilter::Receive(IMediaSample* pSample)
{
    const AM_SAMPLE2_PROPERTIES& props = *m_pInput->SampleProps();
    if (props.dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    REFERENCE_TIME start = props.tStart;
    REFERENCE_TIME stop = props.tStop;
    ComPtr<IMediaSample> output;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&output, (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                              (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, 0);
    if (FAILED(hr))
        return hr;
    hr = CopySampleProperties(m_pInput, m_pOutput, pSample, output.Get());
    if (FAILED(hr))
        return hr;
    hr = Transform(pSample, output.Get());
    if (SUCCEEDED(hr))
        hr = m_pOutput->Deliver(output.Get());
    return hr;
}

HRESULT CVeloTransformFilter::EndOfStream()
{
    return m_pOutput != nullptr ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CVeloTransformFilter::BeginFlush()
{
    return m_pOutput != nullptr && m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CVeloTransformFilter::EndFlush()
{
    return m_pOutput != nullptr && m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CVeloTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    return m_pOutput != nullptr ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

ULONG CVeloTransformFilter::ConvertBufferSize(BOOL /*inputToOutput*/, ULONG size)
{
    return size;
}
