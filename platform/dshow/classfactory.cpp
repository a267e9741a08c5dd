#include "classfactory.h"

#include <memory>

HINSTANCE g_hInst = nullptr;

volatile LONG CClassFactory::m_cLocked = 0;

namespace
{
// Gives up a non-delegating reference on a kit object.
struct NonDelegatingRelease
{
    void operator()(CUnknown* object) const { object->NonDelegatingRelease(); }
};
} // namespace

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(L"Class factory")
    , m_pTemplate(pTemplate)
{
}

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
        return GetInterface(static_cast<IClassFactory*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CClassFactory::Release()
{
    const LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can only hand its inner IUnknown to the outer object.
    if (pUnkOuter != nullptr && riid != IID_IUnknown)
        return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown* pObject = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (pObject == nullptr)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // Held across the query, so that a refused interface (or a creation
    // function that built an object but reported a failure) destroys it.
    pObject->NonDelegatingAddRef();
    const std::unique_ptr<CUnknown, NonDelegatingRelease> held(pObject);
    if (FAILED(hr))
        return hr;
    return held->NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        InterlockedIncrement(&m_cLocked);
    else
        InterlockedDecrement(&m_cLocked);
    return S_OK;
}
