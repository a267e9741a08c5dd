/*
 * Wraps an inner allocator and lowers the buffer size of each request before passing it on.
 * Commit, Decommit and the buffer calls are forwarded, so the samples come from the inner
 * allocator. SetProperties stores the answer it gave, and GetProperties repeats that size when the
 * request is to be reported as granted.
 */
#include "grantcappingallocator.h"

#include <algorithm>

#include "vqxinterfaces.h"

CGrantCappingAllocator::CGrantCappingAllocator(LONG cap, bool reportRequest, HRESULT* phr)
    : m_cap(cap)
    , m_reportRequest(reportRequest)
{
    // If this fails, m_inner stays null and the forwarding methods answer E_UNEXPECTED.
    const HRESULT hr = CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_inner));
    if (phr != nullptr)
        *phr = hr;
}

STDMETHODIMP CGrantCappingAllocator::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // The framework allocator's marker has no methods of its own.
    if (riid == IID_IUnknown || riid == IID_IMemAllocator || riid == IID_IVqxMemAllocator)
        *ppv = static_cast<IMemAllocator*>(this);
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CGrantCappingAllocator::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CGrantCappingAllocator::Release()
{
    // The count is kept in a local because the member is gone after the delete.
    const LONG ref = --m_cRef;
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

STDMETHODIMP CGrantCappingAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    // Capping a copy keeps the size asked for available below. With a cap of 100 and a request for
    // 400, the inner allocator is asked for 100, and the caller is told 400 only if
    // m_reportRequest is set.
    ALLOCATOR_PROPERTIES capped = *pRequest;
    capped.cbBuffer = std::min(capped.cbBuffer, m_cap);
    const HRESULT hr = m_inner->SetProperties(&capped, pActual);
    if (FAILED(hr))
        return hr;
    if (m_reportRequest)
        pActual->cbBuffer = pRequest->cbBuffer;
    m_reported = *pActual;
    return hr;
}

STDMETHODIMP CGrantCappingAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    if (pProps == nullptr)
        return E_POINTER;
    const HRESULT hr = m_inner->GetProperties(pProps);
    // A stored size of 0 means no request has succeeded with a size yet, so the inner allocator's
    // own answer stands.
    if (SUCCEEDED(hr) && m_reportRequest && m_reported.cbBuffer != 0)
        pProps->cbBuffer = m_reported.cbBuffer;
    return hr;
}

STDMETHODIMP CGrantCappingAllocator::Commit()
{
    return m_inner != nullptr ? m_inner->Commit() : E_UNEXPECTED;
}

STDMETHODIMP CGrantCappingAllocator::Decommit()
{
    return m_inner != nullptr ? m_inner->Decommit() : E_UNEXPECTED;
}

STDMETHODIMP CGrantCappingAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                               REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    if (m_inner == nullptr)
        return E_UNEXPECTED;
    const HRESULT hr = m_inner->GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags);
    // Failed requests, such as those made while decommitted, are not counted.
    if (SUCCEEDED(hr))
        ++m_handedOut;
    return hr;
}

STDMETHODIMP CGrantCappingAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    return m_inner != nullptr ? m_inner->ReleaseBuffer(pBuffer) : E_UNEXPECTED;
}
