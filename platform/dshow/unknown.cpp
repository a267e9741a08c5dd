/*
 * Counts live objects for the whole module and gives each CUnknown a reference count of its own,
 * which deletes the object when a release brings it to zero. The count starts at 0, so a creator
 * has to take a reference before anything releases one.
 */
#include "unknown.h"

volatile LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCWSTR /*pName*/)
{
    InterlockedIncrement(&m_cObjects);
}

CBaseObject::~CBaseObject()
{
    InterlockedDecrement(&m_cObjects);
}

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName)
    , m_cRef(0)
    // A non-aggregated object is its own owner: its outer IUnknown is the inner one.
    , m_pUnknown(pUnk != nullptr ? pUnk : reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)))
{
}

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/)
    : CUnknown(pName, pUnk)
{
}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // Answers with the inner IUnknown even when aggregated, so that the outer object can hold this
    // one without counting on itself.
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    const LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0)
    {
        // Guard against re-entry while the destructor releases what it holds.
        m_cRef = 1;
        // An AddRef and Release pair during destruction now goes 1, 2, 1 and does not reach 0 a
        // second time.
        delete this;
        return 0;
    }
    return static_cast<ULONG>(ref);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
