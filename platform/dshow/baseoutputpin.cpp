/*
 * Implements the sending end of a pin connection. CheckConnect stores the peer's IMemInputPin,
 * which CompleteConnect then needs to negotiate an allocator; Active commits that allocator, and
 * only then can GetDeliveryBuffer supply samples for Deliver to hand on. Samples travel through
 * m_pInputPin, whereas end of stream, flushes and new segments go through the connected IPin.
 * Inactive and BreakConnect undo these steps.
 */
#include "baseoutputpin.h"

#include <uuids.h>
#include <vfwmsgs.h>
#include <wrl/client.h>

#include <utility>

using Microsoft::WRL::ComPtr;

CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/)
{
    // Any earlier allocator is released before the negotiation starts, and a failed
    // DecideAllocator leaves the member null.
    return DecideAllocator(m_pInputPin.Get(), m_pAllocator.ReleaseAndGetAddressOf());
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (pPin == nullptr || ppAlloc == nullptr)
        return E_POINTER;
    *ppAlloc = nullptr;

    ALLOCATOR_PROPERTIES request{};
    // The result is ignored on purpose: a peer that answers E_NOTIMPL, as CBaseInputPin does,
    // leaves the zeros in place, and only the alignment is then raised to 1.
    pPin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0)
        request.cbAlign = 1;

    // The downstream pin's allocator first, when it offers one and we can size it.
    ComPtr<IMemAllocator> allocator;
    HRESULT hr = pPin->GetAllocator(&allocator);
    if (SUCCEEDED(hr) && allocator)
    {
        hr = DecideBufferSize(allocator.Get(), &request);
        if (SUCCEEDED(hr))
            hr = pPin->NotifyAllocator(allocator.Get(), FALSE);
        // A failure of either step is not returned; it falls through to an allocator of our own.
        if (SUCCEEDED(hr))
        {
            *ppAlloc = allocator.Detach();
            return S_OK;
        }
    }

    // Releases the peer's refused allocator, if there was one, before the pointer is reused.
    hr = InitAllocator(allocator.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    hr = DecideBufferSize(allocator.Get(), &request);
    if (SUCCEEDED(hr))
        hr = pPin->NotifyAllocator(allocator.Get(), FALSE);
    if (FAILED(hr))
        return hr;
    *ppAlloc = allocator.Detach();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAlloc));
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                          DWORD dwFlags)
{
    if (m_pAllocator == nullptr)
        return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (m_pInputPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::Active()
{
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    // Comes before the allocator test, so the error mark is cleared even when the result is
    // VFW_E_NO_ALLOCATOR.
    m_bRunTimeError = false;
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    ComPtr<IMemInputPin> input;
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.GetAddressOf()));
    if (FAILED(hr) || !input)
        return VFW_E_NO_TRANSPORT;
    // Stored only once both checks have passed; a refused peer leaves m_pInputPin as it was.
    m_pInputPin = std::move(input);
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator != nullptr)
    {
        const HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        m_pAllocator.Reset();
    }
    // Reached without an allocator too, so the interface kept by CheckConnect is dropped when a
    // connection attempt ends before the negotiation.
    m_pInputPin.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndOfStream()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::BeginFlush()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndFlush()
{
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    // m_Connected is tested here rather than m_pInputPin, because stream events are IPin calls and
    // need no sample transport.
    IPin* peer = m_Connected.Get();
    if (peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    return peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    IPin* peer = m_Connected.Get();
    if (peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    IPin* peer = m_Connected.Get();
    if (peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    IPin* peer = m_Connected.Get();
    if (peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    return peer->NewSegment(tStart, tStop, dRate);
}
