/*
 * Forwards to an inner allocator but bends sizes, results and timing as the options say.
 * SetProperties and ResizeCommitted share one path: Granted alters the request, the inner
 * allocator carries it out, and Report adjusts what the caller hears. Commit and Decommit record
 * the history that later grants and commits depend on, so the order of calls changes the
 * behaviour.
 */
#include "hostileallocator.h"

#include <algorithm>
#include <utility>

#include <vfwmsgs.h>

CHostileAllocator::CHostileAllocator(HostileAllocatorOptions options, HRESULT* phr)
    : m_options(options)
{
    HRESULT hr = CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_inner));
    if (SUCCEEDED(hr))
        (void)m_inner.As(&m_innerResize); // ResizeCommitted answers E_UNEXPECTED without it
    if (phr != nullptr)
        *phr = hr;
}

// Both base interfaces derive from IUnknown, so IID_IUnknown is answered through the IMemAllocator
// side each time; COM identity needs the same pointer for every such query.
STDMETHODIMP CHostileAllocator::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // The framework allocator's marker has no methods of its own.
    if (riid == IID_IUnknown || riid == IID_IMemAllocator || riid == IID_IVqxMemAllocator)
        *ppv = static_cast<IMemAllocator*>(this);
    else if (riid == IID_IVqxResizableAllocator && m_options.resizable)
        *ppv = static_cast<IVqxResizableAllocator*>(this);
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CHostileAllocator::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CHostileAllocator::Release()
{
    const LONG ref = --m_cRef;
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

ALLOCATOR_PROPERTIES CHostileAllocator::Granted(const ALLOCATOR_PROPERTIES& request)
{
    ALLOCATOR_PROPERTIES granted = request;
    // Growth is measured against the size at the first Commit. With 100 bytes then and a
    // growthGrant of 150, a request for 400 gets 150. A following request for 100 gets 100, or 150
    // if shortForGood is set.
    if (m_options.growthGrant >= 0 && m_committedOnce &&
        (request.cbBuffer > m_connectionSize || (m_options.shortForGood && m_grantedShort)))
    {
        granted.cbBuffer = m_options.growthGrant;
        // Set before the inner allocator has answered, so a request that then fails still counts
        // as a short grant.
        m_grantedShort = true;
    }
    // The cap comes last and also limits a short grant: growthGrant 150 with cap 120 gives 120.
    if (m_options.cap >= 0)
        granted.cbBuffer = std::min(granted.cbBuffer, m_options.cap);
    return granted;
}

void CHostileAllocator::Report(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* pActual)
{
    if (m_options.capReportsRequest)
        pActual->cbBuffer = request.cbBuffer;
    // Stored after the adjustment, so GetProperties can repeat the size the caller was told.
    m_reported = *pActual;
}

STDMETHODIMP CHostileAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    ALLOCATOR_PROPERTIES granted = Granted(*pRequest);
    const HRESULT hr = m_inner->SetProperties(&granted, pActual);
    if (SUCCEEDED(hr))
        Report(*pRequest, pActual);
    return hr;
}

STDMETHODIMP CHostileAllocator::ResizeCommitted(const ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (m_innerResize == nullptr)
        return E_UNEXPECTED;
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    // The default S_OK is not a failure, so the resize goes ahead unless a test chose an error.
    if (FAILED(m_options.resizeFailure))
        return m_options.resizeFailure;
    const ALLOCATOR_PROPERTIES granted = Granted(*pRequest);
    const HRESULT hr = m_innerResize->ResizeCommitted(&granted, pActual);
    if (SUCCEEDED(hr))
        Report(*pRequest, pActual);
    return hr;
}

STDMETHODIMP CHostileAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    if (pProps == nullptr)
        return E_POINTER;
    const HRESULT hr = m_inner->GetProperties(pProps);
    if (SUCCEEDED(hr) && m_options.capReportsRequest && m_reported.cbBuffer != 0)
        pProps->cbBuffer = m_reported.cbBuffer;
    return hr;
}

STDMETHODIMP CHostileAllocator::Commit()
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    // m_decommitted is never cleared, so with this option every Commit after the first Decommit
    // fails, not just the next one.
    if (m_options.failCommitAfterDecommit && m_decommitted)
        return E_OUTOFMEMORY;
    // Only the first Commit fixes the reference size, so later growth does not move it. It stays 0
    // if the properties cannot be read.
    if (!m_committedOnce)
    {
        ALLOCATOR_PROPERTIES props{};
        if (SUCCEEDED(m_inner->GetProperties(&props)))
            m_connectionSize = props.cbBuffer;
        m_committedOnce = true;
    }
    return m_inner->Commit();
}

STDMETHODIMP CHostileAllocator::Decommit()
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    m_decommitted = true;
    return m_inner->Decommit();
}

STDMETHODIMP CHostileAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                          DWORD dwFlags)
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    const HRESULT hr = m_inner->GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags);
    if (SUCCEEDED(hr))
    {
        ++m_handedOut;
        // The member is emptied before the step runs, so a step that asks for another buffer does
        // not start itself again, and a step it sets for later is kept.
        if (m_afterNextBuffer)
            std::exchange(m_afterNextBuffer, nullptr)();
    }
    return hr;
}

STDMETHODIMP CHostileAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    return m_inner != nullptr ? m_inner->ReleaseBuffer(pBuffer) : E_UNEXPECTED;
}

bool CHostileAllocator::IsCommitted()
{
    Microsoft::WRL::ComPtr<IMediaSample> probe;
    // Asks the inner allocator directly, so the probe is neither counted nor triggers the pending
    // step. Any result but VFW_E_NOT_COMMITTED counts as committed, even a failure because all
    // buffers are in use. A buffer obtained goes back when probe leaves scope.
    return m_inner != nullptr && m_inner->GetBuffer(&probe, nullptr, nullptr, AM_GBF_NOWAIT) != VFW_E_NOT_COMMITTED;
}
