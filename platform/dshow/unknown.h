#pragma once
// COM object identity for the kit: objects count themselves module-wide, and
// CUnknown gives every object a non-delegating IUnknown so that it can be
// aggregated (its public IUnknown then forwards to the outer object).

#include <windows.h>
#include <unknwn.h>

// The inner, non-delegating IUnknown of an aggregatable object.
struct INonDelegatingUnknown
{
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Every kit object counts itself, so DllCanUnloadNow knows when the module is idle.
class CBaseObject
{
public:
    explicit CBaseObject(LPCWSTR pName);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    static LONG ObjectsActive() { return m_cObjects; }

private:
    static volatile LONG m_cObjects;
};

class CUnknown
    : public INonDelegatingUnknown
    , public CBaseObject
{
public:
    // pUnk is the outer object when aggregated; NULL makes the object its own owner.
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CUnknown() override = default;

    // The IUnknown that clients of this object see.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

protected:
    volatile LONG m_cRef;

private:
    LPUNKNOWN const m_pUnknown;
};

// Hands out an interface pointer with a reference: *ppv = pUnk, AddRef.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The delegating IUnknown of a class derived from CUnknown.
#define DECLARE_IUNKNOWN                                                                                               \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override                                         \
    {                                                                                                                  \
        return GetOwner()->QueryInterface(riid, ppv);                                                                  \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override                                                                          \
    {                                                                                                                  \
        return GetOwner()->AddRef();                                                                                   \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE Release() override                                                                         \
    {                                                                                                                  \
        return GetOwner()->Release();                                                                                  \
    }

// Signature of the creation functions in a module's factory templates.
using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
