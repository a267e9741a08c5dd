#include "baseinputpin.h"

#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <utility>

#include "basefilter.h"

using Microsoft::WRL::ComPtr;

CBaseInputPin::CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin() = default;

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // IMemInputPin is a second base with its own place in the object, so the cast must select it
    // before the pointer is handed out as an interface.
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (ppAllocator == nullptr)
        return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock); // pin lock: NotifyAllocator may replace the allocator
    if (m_pAllocator == nullptr)
    {
        // Creation goes into a local, so a failure leaves m_pAllocator null and the next call
        // tries again.
        ComPtr<IMemAllocator> created;
        const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                            reinterpret_cast<void**>(created.GetAddressOf()));
        if (FAILED(hr))
            return hr;
        m_pAllocator = std::move(created);
    }
    return m_pAllocator.CopyTo(ppAllocator);
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (pAllocator == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock); // pin lock: the allocator is replaced
    m_pAllocator = pAllocator;
    // Comparing before narrowing matters: a BOOL of 0x100 cast straight to BYTE would become 0.
    m_bReadOnly = static_cast<BYTE>(bReadOnly != FALSE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/)
{
    // The structure is left untouched; CBaseOutputPin::DecideAllocator ignores this result and
    // goes on with its own zeroed request.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Receive(IMediaSample* pSample)
{
    if (pSample == nullptr)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;

    m_receivedType.Reset();

    ComPtr<IMediaSample2> sample2;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(sample2.GetAddressOf()))))
    {
        hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        if (FAILED(hr))
            return hr;
    }
    else
    {
        // A plain sample: the same record, assembled from its getters.
        m_SampleProps = AM_SAMPLE2_PROPERTIES{};
        m_SampleProps.cbData = sizeof(m_SampleProps);
        m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (SUCCEEDED(hr))
        {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            if (hr != VFW_S_NO_STOP_TIME)
                m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        }
        if (pSample->IsSyncPoint() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (pSample->IsPreroll() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsDiscontinuity() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        // S_OK announces a type change, even when the sample then hands out no type.
        if (pSample->GetMediaType(m_receivedType.Put()) == S_OK)
        {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            m_SampleProps.pMediaType = m_receivedType.Get();
        }
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
    }

    if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0)
    {
        // A type change we cannot take ends the stream with an error.
        bool accepted = false;
        if (m_SampleProps.pMediaType != nullptr)
        {
            HRESULT hrCopy = S_OK;
            const CMediaType changed(*m_SampleProps.pMediaType, &hrCopy);
            accepted = SUCCEEDED(hrCopy) && CheckMediaType(&changed) == S_OK;
        }
        if (!accepted)
            return RefuseSampleType();
    }
    return S_OK;
}

HRESULT CBaseInputPin::RefuseSampleType()
{
    // The abort goes first: an application that stops at the first of the
    // two events must not take the stream for complete.
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    EndOfStream();
    MarkStreamFailed();
    return VFW_E_INVALIDMEDIATYPE;
}

void CBaseInputPin::MarkStreamFailed()
{
    m_bRunTimeError = true;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples,
                                                         long* nSamplesProcessed)
{
    if (pSamples == nullptr || nSamplesProcessed == nullptr)
        return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    for (long i = 0; i < nSamples; ++i)
    {
        hr = Receive(pSamples[i]);
        if (hr != S_OK)
            break;
        // Only samples answered with S_OK are counted: if the second of three gets S_FALSE, the
        // count is 1, the result is S_FALSE and the third is never offered.
        ++*nSamplesProcessed;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveCanBlock()
{
    int outputs = 0;
    const int count = m_pFilter->GetPinCount();
    for (int i = 0; i < count; ++i)
    {
        CBasePin* pin = m_pFilter->GetPin(i);
        if (pin == nullptr)
            break;
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
            continue;
        // Counted before the connection test, so a filter whose single output is unconnected gives
        // S_FALSE and is not taken for a renderer.
        ++outputs;
        IPin* peer = pin->GetConnected();
        if (peer == nullptr)
            continue;
        ComPtr<IMemInputPin> peerInput;
        if (FAILED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(peerInput.GetAddressOf()))))
            return S_OK; // an unknown transport may block
        // Everything except a clear S_FALSE, errors included, counts as able to block. A peer with
        // this same implementation asks the outputs of its own filter in turn.
        if (peerInput->ReceiveCanBlock() != S_FALSE)
            return S_OK;
    }
    // A renderer (no output pin) may block; a filter whose outputs never block does not.
    return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock); // pin lock: the flushing mark
    m_bFlushing = TRUE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock); // pin lock: the flushing and error marks
    m_bFlushing = FALSE;
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    // Without an allocator this is a plain success, so a repeated call does no harm.
    if (m_pAllocator != nullptr)
    {
        const HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        m_pAllocator.Reset();
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // Cleared ahead of the decommit, so the marks are gone even when Decommit fails.
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    // An upstream filter may never have told us an allocator (it used its own
    // without NotifyAllocator): there is nothing to decommit then.
    if (m_pAllocator == nullptr)
        return S_OK;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming()
{
    // The order sets the precedence: a pin that is flushing after a refused type answers S_FALSE,
    // and the error shows only when no flush is on.
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::PassNotify(Quality& q)
{
    // An explicit sink replaces the default route entirely: its result is returned even on
    // failure, and the connected pin is not tried afterwards.
    IQualityControl* sink = m_pQSink;
    if (sink != nullptr)
        return sink->Notify(m_pFilter, q);
    IPin* peer = m_Connected.Get();
    if (peer == nullptr)
        return VFW_E_NOT_FOUND;
    ComPtr<IQualityControl> upstream;
    if (FAILED(peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(upstream.GetAddressOf()))))
        return VFW_E_NOT_FOUND;
    return upstream->Notify(m_pFilter, q);
}
