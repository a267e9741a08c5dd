#include "basepin.h"

#include <vfwmsgs.h>

#include <wrl/client.h>

#include <cwchar>
#include <cstring>
#include <new>

#include "basefilter.h"
#include "enummediatypes.h"
#include "objectname.h"

using Microsoft::WRL::ComPtr;

namespace
{
// Refusals from CheckMediaType that carry no more meaning than "not this type".
HRESULT AsTypeRefusal(HRESULT hr)
{
    // Success codes are included because S_FALSE from CheckMediaType means no, yet would read as a
    // made connection if passed on. S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, while E_OUTOFMEMORY
    // goes through unchanged.
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return hr;
}
} // namespace

CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr)
    , m_pName(CopyObjectName(pName))
    , m_dir(dir)
    , m_pLock(pLock)
    , m_pFilter(pFilter)
{
    // Only a failed copy of a given name is an error; a pin without a name is allowed. *phr is
    // otherwise left alone, so a failure already stored there survives.
    if (pName != nullptr && m_pName == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
}

// A pin destroyed while connected still drops its reference on the peer (m_Connected).
CBasePin::~CBasePin() = default;

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef()
{
    return m_pFilter->AddRef();
}

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

BOOL CBasePin::IsStopped()
{
    return m_pFilter->m_State == State_Stopped;
}

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    if (pReceivePin == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock); // pin lock: the connection must not change meanwhile
    HRESULT hr = CheckConnectable();
    if (FAILED(hr))
        return hr;

    if (pmt == nullptr)
        return AgreeMediaType(pReceivePin, nullptr);
    const CMediaType wanted(*pmt, &hr);
    if (FAILED(hr))
        return hr;
    return AgreeMediaType(pReceivePin, &wanted);
}

HRESULT CBasePin::CheckConnectable()
{
    if (m_Connected != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    return S_OK;
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A complete type leaves nothing to negotiate, so it gets one attempt and its result is
    // returned as it is.
    if (pmt != nullptr && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    // The receiving pin's proposals first, then ours (or the reverse).
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass)
    {
        // With m_bTryMyTypesFirst false, pass 0 gives true == false, the peer's list, and pass 1
        // gives false == false, our own; with the flag true the two swap.
        const bool ours = (pass == 0) == m_bTryMyTypesFirst;
        ComPtr<IEnumMediaTypes> types;
        const HRESULT hrEnum = ours ? EnumMediaTypes(&types) : pReceivePin->EnumMediaTypes(&types);
        if (FAILED(hrEnum) || !types)
            continue;
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, types.Get());
        if (SUCCEEDED(hr))
            return S_OK;
        // A specific reason beats the generic refusal.
        if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED)
            failure = hr;
    }
    return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    if (FAILED(pEnum->Reset()))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;)
    {
        UniqueMediaType candidate;
        ULONG fetched = 0;
        // The end of the list and an enumerator error both stop the walk. The caller then learns
        // the latest specific failure, or VFW_E_NO_ACCEPTABLE_TYPES if there was none.
        if (pEnum->Next(1, candidate.Put(), &fetched) != S_OK || fetched != 1 || !candidate)
            return failure;
        HRESULT hr = S_OK;
        const CMediaType type(*candidate.Get(), &hr);
        if (FAILED(hr))
            continue;
        if (pmt != nullptr && !type.MatchesPartial(pmt))
            continue;
        hr = AttemptConnection(pReceivePin, &type);
        if (SUCCEEDED(hr))
            return S_OK;
        // If one type fails with VFW_E_NO_TRANSPORT and the next with VFW_E_TYPE_NOT_ACCEPTED,
        // VFW_E_NO_TRANSPORT is kept.
        if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED)
            failure = hr;
    }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr))
    {
        BreakConnect();
        return hr;
    }

    hr = CheckMediaType(pmt);
    if (hr == S_OK)
    {
        // Connected from here on, so the peer sees us while it accepts.
        m_Connected = pReceivePin;
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr))
        {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr))
            {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr))
                    return hr;
                // The peer accepted: undo its side too.
                pReceivePin->Disconnect();
            }
        }
    }
    else
    {
        hr = AsTypeRefusal(hr);
    }

    m_Connected.Reset();
    BreakConnect();
    return hr;
}

HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (pConnector == nullptr || pmt == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock); // pin lock: the connection must not change meanwhile
    HRESULT hr = CheckConnectable();
    if (FAILED(hr))
        return hr;

    hr = CheckConnect(pConnector);
    if (FAILED(hr))
    {
        BreakConnect();
        return hr;
    }

    // Our own copy: a record with a length but no format block is refused here.
    const CMediaType type(*pmt, &hr);
    if (SUCCEEDED(hr))
        hr = CheckMediaType(&type);
    if (hr != S_OK)
    {
        BreakConnect();
        return AsTypeRefusal(hr);
    }

    m_Connected = pConnector;
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr))
    {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    m_Connected.Reset();
    BreakConnect();
    return hr;
}

HRESULT STDMETHODCALLTYPE CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock); // pin lock: the connection must not change meanwhile
    // m_bCanReconnectWhenActive does not lift this check, unlike in Connect and ReceiveConnection.
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal()
{
    CAutoLock lock(m_pLock); // pin lock (re-entered from Disconnect): connection state
    if (m_Connected == nullptr)
        return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin** pPin)
{
    if (pPin == nullptr)
        return E_POINTER;
    // Read once, without the pin lock: streaming threads ask too.
    IPin* peer = m_Connected.Get();
    *pPin = peer;
    if (peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    peer->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock); // pin lock: the media type belongs to the connection
    if (m_Connected == nullptr)
    {
        const CMediaType empty;
        *pmt = empty; // a flat copy: the empty type owns no block
        return VFW_E_NOT_CONNECTED;
    }
    // The copy has its own format block, which the caller must free.
    return CopyMediaType(pmt, &m_mt);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    // The caller receives a counted filter pointer and must release it.
    pInfo->pFilter = m_pFilter;
    if (m_pFilter != nullptr)
        m_pFilter->AddRef();
    pInfo->achName[0] = L'\0';
    if (m_pName != nullptr)
    {
        // Longer names are cut to the record's size.
        wcsncpy(pInfo->achName, m_pName.get(), MAX_PIN_NAME - 1);
        // wcsncpy adds no terminator when it cuts: with MAX_PIN_NAME at 128, a 200-character name
        // leaves 127 characters and needs this one.
        pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    }
    pInfo->dir = m_dir;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (pPinDir == nullptr)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR* Id)
{
    if (Id == nullptr)
        return E_POINTER;
    const WCHAR* name = m_pName != nullptr ? m_pName.get() : L"";
    // Counts the terminator: "In" takes (2 + 1) * 2 = 6 bytes, and a pin without a name yields
    // just the 2 bytes of the terminator. The caller frees the block with CoTaskMemFree.
    const size_t bytes = (wcslen(name) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*Id == nullptr)
        return E_OUTOFMEMORY;
    memcpy(*Id, name, bytes);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    const CMediaType type(*pmt, &hr);
    // The question has a yes or no answer, so a malformed type is a no and not an error.
    if (FAILED(hr))
        return S_FALSE;
    hr = CheckMediaType(&type);
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/)
{
    // By DirectShow convention E_NOTIMPL says that every input pin connects to every output pin
    // inside the filter.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::EndOfStream()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::SetSink(IQualityControl* piqc)
{
    CAutoLock lock(m_pLock); // pin lock: one setter at a time (PassNotify reads the sink once, unlocked)
    // No reference is taken, so the sink must be replaced or set to null before it is destroyed.
    m_pQSink = piqc;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION dir;
    const HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    if (dir == m_dir)
        return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/)
{
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/)
{
    return E_UNEXPECTED;
}

LONG CBasePin::GetMediaTypeVersion()
{
    return m_TypeVersion;
}

void CBasePin::IncrementTypeVersion()
{
    InterlockedIncrement(&m_TypeVersion);
}

HRESULT CBasePin::Active()
{
    return S_OK;
}

HRESULT CBasePin::Inactive()
{
    // An override of Inactive that skips this base call leaves the mark set.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/)
{
    return S_OK;
}
