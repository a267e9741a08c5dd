#include "velotransformoutputpin.h"

#include <utility>

#include <wrl/client.h>

#include "velotransformfilter.h"
#include "velotransforminputpin.h"

using Microsoft::WRL::ComPtr;

CVeloTransformOutputPin::CVeloTransformOutputPin(LPCWSTR objectName, CVeloTransformFilter* filter, HRESULT* phr,
                                                 LPCWSTR pinName)
    // No output queue: delivery runs on the upstream filter's thread.
    : CVeloOutputPin(objectName, filter, filter->FilterLock(), phr, pinName, FALSE)
    , m_pTransformFilter(filter)
{
}

CVeloTransformOutputPin::~CVeloTransformOutputPin()
{
    // Gives back the reference that Detach left in m_pPosition.
    if (m_pPosition != nullptr)
        m_pPosition->Release();
}

STDMETHODIMP CVeloTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking)
    {
        if (m_pPosition == nullptr)
        {
            const HRESULT hr = CreatePosition();
            if (FAILED(hr))
            {
                *ppv = nullptr;
                // m_pPosition is still NULL here, so a later query tries the creation again.
                return hr;
            }
        }
        // m_pPosition is the inner unknown of the aggregate; the interface it returns counts its
        // references on the outer object, as COM aggregation requires.
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CVeloOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CVeloTransformOutputPin::CreatePosition()
{
    // The pass-through is aggregated by this pin and seeks through the input pin.
    ComPtr<IUnknown> position;
    // COM allows only IID_IUnknown to be asked for when an outer object is passed.
    HRESULT hr = CoCreateInstance(CLSID_SeekingPassThru, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(position.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    {
        ComPtr<ISeekingPassThru> passThru;
        hr = position.As(&passThru);
        if (FAILED(hr))
            return hr;
        hr = passThru->Init(FALSE, m_pTransformFilter->GetPin(0));
        if (FAILED(hr))
            return hr;
    }
    // Two first queries at once keep one object.
    if (InterlockedCompareExchangePointer(reinterpret_cast<void**>(&m_pPosition), position.Get(), nullptr) == nullptr)
        position.Detach();
    // The loser of a race also succeeds: its own object is released with position, and the
    // winner's is used.
    return S_OK;
}

HRESULT CVeloTransformOutputPin::CheckMediaType(const CMediaType* pmt)
{
    const HRESULT hr = CVeloTransformFilter::AsRefusal(m_pTransformFilter->CheckOutputType(pmt));
    if (hr == S_FALSE)
        return hr;
    if (m_pTransformFilter->InputConnected())
        return CVeloTransformFilter::AsRefusal(
            m_pTransformFilter->CheckTransform(&m_pTransformFilter->InputPin()->CurrentMediaType(), pmt));
    return S_OK;
}

HRESULT CVeloTransformOutputPin::SetMediaType(const CMediaType* pmt)
{
    CVeloOutputPin::SetMediaType(pmt);
    m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
    return S_OK;
}

HRESULT CVeloTransformOutputPin::CheckConnect(IPin* pPin)
{
    if (!m_pTransformFilter->InputConnected())
        return E_UNEXPECTED;
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CVeloOutputPin::CheckConnect(pPin);
}

HRESULT CVeloTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CVeloOutputPin::BreakConnect();
}

HRESULT CVeloTransformOutputPin::CompleteConnect(IPin* pReceivePin)
{
    // The base goes first so that the filter is told only of a connection whose allocator is
    // agreed; if it fails, the filter's CompleteConnect is not called.
    const HRESULT hr = CVeloOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}

HRESULT CVeloTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CAutoLock lock(m_pTransformFilter->FilterLock()); // filter lock: the input's connection type
    if (!m_pTransformFilter->InputConnected())
        return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

HRESULT CVeloTransformOutputPin::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProps)
{
    return m_pTransformFilter->DecideBufferSize(pAllocator, pProps);
}

STDMETHODIMP CVeloTransformOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    if (!m_pTransformFilter->InputConnected())
        return E_FAIL;
    return CVeloOutputPin::Connect(pReceivePin, pmt);
}

HRESULT CVeloTransformOutputPin::ChangeStreamType(const CMediaType& mt)
{
    // The allocation happens before the lock and before m_mt is touched, so a failure leaves the
    // old type whole. The swap only exchanges the structures, and the old format block is freed
    // with copy on return.
    CMediaType copy;
    const HRESULT hr = copy.Set(mt);
    if (FAILED(hr))
        return hr;
    {
        CAutoLock type(&m_csStreamType); // stream-type lock: ConnectionMediaType may be copying m_mt
        std::swap(static_cast<AM_MEDIA_TYPE&>(m_mt), static_cast<AM_MEDIA_TYPE&>(copy));
    }
    // The stream-type lock is released by now, so the filter's override can take locks of its own.
    m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, &m_mt);
    return S_OK;
}

HRESULT CVeloTransformOutputPin::CopyStreamType(CMediaType& copy)
{
    // Held for the whole copy, since the format block m_mt points to could otherwise be swapped
    // out and freed while it is read.
    CAutoLock type(&m_csStreamType); // stream-type lock: a sample's type change may be replacing m_mt
    return copy.Set(m_mt);
}

STDMETHODIMP CVeloTransformOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    CAutoLock lock(m_pLock);         // filter lock (the pin's): first, as the kit's copy takes it too
    CAutoLock type(&m_csStreamType); // stream-type lock: a sample's type change may be replacing m_mt
    return CVeloOutputPin::ConnectionMediaType(pmt);
}

STDMETHODIMP CVeloTransformOutputPin::Notify(IBaseFilter* /*pSender*/, Quality q)
{
    // Only S_FALSE passes the message on; a failure ends it here just as S_OK does.
    const HRESULT hr = m_pTransformFilter->AlterQuality(q);
    if (hr != S_FALSE)
        return hr;
    // Pass the message upstream: to the input's quality sink, else to its peer.
    IBaseFilter* filter = static_cast<IBaseFilter*>(m_pTransformFilter);
    CVeloTransformInputPin* input = m_pTransformFilter->InputPin();
    if (input == nullptr)
        return VFW_E_NOT_FOUND;
    // A sink takes the message alone: its result is returned even on failure, and the peer is not
    // tried.
    if (input->QualitySink() != nullptr)
        return input->QualitySink()->Notify(filter, q);
    if (IPin* peer = input->GetConnected())
    {
        ComPtr<IQualityControl> upstream;
        if (SUCCEEDED(peer->QueryInterface(IID_PPV_ARGS(&upstream))))
            return upstream->Notify(filter, q);
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CVeloTransformOutputPin::GrowBuffers(LONG size)
{
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    // Only an allocator that resizes while committed grows: a Decommit of
    // ours would race downstream's own, and a re-commit could undo its Stop.
    ComPtr<IVqxResizableAllocator> resizable;
    if (FAILED(m_pAllocator.As(&resizable)))
        return S_FALSE;
    ALLOCATOR_PROPERTIES previous{};
    HRESULT hr = m_pAllocator->GetProperties(&previous);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES request = previous;
    request.cbBuffer = m_pTransformFilter->BoundedBufferSize(previous, size);
    if (request.cbBuffer <= previous.cbBuffer)
        return S_FALSE;
    ALLOCATOR_PROPERTIES actual{};
    hr = resizable->ResizeCommitted(&request, &actual);
    if (hr == VFW_E_NOT_COMMITTED)
        return hr;
    // Refused (a buffer held downstream, no memory): the buffers are as they were.
    if (FAILED(hr))
        return S_FALSE;
    if (Covers(actual, request))
        return S_OK;
    // A short grant: back to the properties that streamed, checked as the
    // connection checked them, else the stream cannot go on as it was.
    hr = resizable->ResizeCommitted(&previous, &actual);
    if (hr == VFW_E_NOT_COMMITTED)
        return hr;
    if (FAILED(hr))
        return hr;
    return Covers(actual, previous) ? S_FALSE : VFW_E_SIZENOTSET;
}

bool CVeloTransformOutputPin::Covers(const ALLOCATOR_PROPERTIES& actual, const ALLOCATOR_PROPERTIES& wanted)
{
    return actual.cBuffers >= wanted.cBuffers && actual.cbBuffer >= wanted.cbBuffer && actual.cbAlign >= wanted.cbAlign;
}
