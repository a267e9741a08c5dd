/*
 * Ties the output side of the filter to its input: while the input pin is connected, its media
 * type is the only one accepted and its allocator's buffer size takes precedence. Seeking queries
 * go to a helper object that is built on the first request and bound to the input pin. The state
 * and delivery overrides add to a counter held by the filter before they call the base class, so a
 * call is counted even when the base then fails.
 */
#include "passthroughoutputpin.h"

#include <wrl/client.h>

#include <algorithm>
#include <utility>

#include "outputpinsteps.h"
#include "passthroughfilter.h"
#include "passthroughinputpin.h"

using Microsoft::WRL::ComPtr;

namespace
{
// Buffer size when there is neither an input allocator nor a downstream request.
constexpr long DefaultBufferSize = 4096;
} // namespace

CPassThroughOutputPin::CPassThroughOutputPin(CPassThroughFilter* pFilter, HRESULT* phr)
    : CBaseOutputPin(L"Kit pass-through output", pFilter, pFilter->FilterLock(), phr, L"Out")
    , m_pPassThrough(pFilter)
{
}

CPassThroughOutputPin::~CPassThroughOutputPin() = default;

HRESULT STDMETHODCALLTYPE CPassThroughOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
    {
        CAutoLock lock(m_pLock); // filter lock: the pass-through is created once
        if (!m_pPosition)
        {
            // The pin is the owner: the pass-through's interfaces count on the pin's identity.
            ComPtr<IUnknown> inner;
            // With an outer object COM allows only IID_IUnknown here. The pointer returned is the
            // helper's own inner unknown; interfaces queried from it delegate their reference
            // counts to the pin.
            HRESULT hr = CoCreateInstance(CLSID_SeekingPassThru, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                          reinterpret_cast<void**>(inner.GetAddressOf()));
            if (FAILED(hr))
                return hr;
            ComPtr<ISeekingPassThru> passThru;
            // This interface holds a reference on the pin itself, so it stays local: kept in a
            // member, it would keep the pin alive for ever.
            hr = inner->QueryInterface(IID_ISeekingPassThru, reinterpret_cast<void**>(passThru.GetAddressOf()));
            if (FAILED(hr))
                return hr;
            hr = passThru->Init(FALSE, m_pPassThrough->Input());
            if (FAILED(hr))
                return hr;
            // Stored only after Init succeeded, so a failed attempt leaves the member empty and
            // the next query starts afresh.
            m_pPosition = std::move(inner);
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPassThroughOutputPin::CheckMediaType(const CMediaType* pmt)
{
    CPassThroughInputPin* input = m_pPassThrough->Input();
    // S_FALSE refuses the type although SUCCEEDED accepts it.
    if (input->IsConnected())
        return *pmt == input->CurrentMediaType() ? S_OK : S_FALSE;
    return IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) ? S_OK : S_FALSE;
}

HRESULT CPassThroughOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CPassThroughInputPin* input = m_pPassThrough->Input();
    return OfferOneType(iPosition, input->IsConnected() ? &input->CurrentMediaType() : nullptr, pMediaType);
}

HRESULT CPassThroughOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    // Two at least: a paused renderer holds one.
    wanted.cBuffers = std::max(wanted.cBuffers, 2L);
    if (wanted.cbBuffer <= 0)
        wanted.cbBuffer = DefaultBufferSize;
    IMemAllocator* inputAllocator = m_pPassThrough->Input()->Allocator();
    ALLOCATOR_PROPERTIES inputProps{};
    // A positive input size replaces the request, up or down: 8192 asked for and 1024 on the input
    // gives 1024. Without an allocator, or with a size of 0, the earlier value stands.
    if (inputAllocator != nullptr && SUCCEEDED(inputAllocator->GetProperties(&inputProps)) && inputProps.cbBuffer > 0)
        wanted.cbBuffer = inputProps.cbBuffer;
    return SetCheckedProperties(pAlloc, wanted);
}

HRESULT CPassThroughOutputPin::CompleteConnect(IPin* pReceivePin)
{
    // The base negotiates the allocator first, so a failure set by FailCompleteConnectWith arrives
    // when that work is already done.
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return m_hrCompleteConnect;
}

HRESULT CPassThroughOutputPin::Active()
{
    ++m_pPassThrough->Counts().outputActive;
    return CBaseOutputPin::Active();
}

HRESULT CPassThroughOutputPin::Inactive()
{
    ++m_pPassThrough->Counts().outputInactive;
    return CBaseOutputPin::Inactive();
}

HRESULT CPassThroughOutputPin::Run(REFERENCE_TIME tStart)
{
    ++m_pPassThrough->Counts().outputRun;
    return CBaseOutputPin::Run(tStart);
}

HRESULT CPassThroughOutputPin::DeliverEndOfStream()
{
    ++m_pPassThrough->Counts().deliveredEndOfStream;
    return CBaseOutputPin::DeliverEndOfStream();
}

HRESULT CPassThroughOutputPin::DeliverBeginFlush()
{
    ++m_pPassThrough->Counts().deliveredBeginFlush;
    return CBaseOutputPin::DeliverBeginFlush();
}

HRESULT CPassThroughOutputPin::DeliverEndFlush()
{
    ++m_pPassThrough->Counts().deliveredEndFlush;
    return CBaseOutputPin::DeliverEndFlush();
}
