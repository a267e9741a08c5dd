// A module on the kit's plumbing: three factory templates, the DLL entry
// points and registration, as a filter module has them.

#include <new>

#include <streams.h>

#include "testmodule.h"

namespace
{
// Answers IPersist with its class id, so a test can tell the classes apart.
class CTestObject
    : public CUnknown
    , public IPersist
{
public:
    CTestObject(LPUNKNOWN pUnk, REFCLSID clsid)
        : CUnknown(L"Test object", pUnk)
        , m_clsid(clsid)
    {
    }

    // Forwards the IUnknown methods to the owner, so the object also works when it is aggregated.
    DECLARE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        // Answers its own interface first and leaves the rest, IUnknown included, to the base
        // class.
        if (riid == IID_IPersist)
            return GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClsid) override
    {
        if (pClsid == nullptr)
            return E_POINTER;
        *pClsid = m_clsid;
        return S_OK;
    }

private:
    // Set by the creation function, so one class can stand for two registered ids.
    const CLSID m_clsid;
};

CUnknown* CreateFilter(LPUNKNOWN pUnk, HRESULT* /*phr*/)
{
    // With nothrow a failed allocation gives a null pointer, and no exception crosses the COM
    // boundary.
    return new (std::nothrow) CTestObject(pUnk, CLSID_KitTestFilter);
}

CUnknown* CreatePlain(LPUNKNOWN pUnk, HRESULT* /*phr*/)
{
    return new (std::nothrow) CTestObject(pUnk, CLSID_KitTestPlain);
}

// Returns null and leaves the HRESULT alone, so the caller has only the null pointer to tell it
// that creation failed.
CUnknown* CreateNothing(LPUNKNOWN /*pUnk*/, HRESULT* /*phr*/)
{
    return nullptr;
}

// The pin below gives the number of these entries as 2; keep the two in step.
const AMOVIESETUP_MEDIATYPE kPinTypes[] = {
    {&MEDIATYPE_Audio, &GUID_NULL},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE},
};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kPinTypes},
};

const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_KitTestFilter, kKitTestFilterName, MERIT_DO_NOT_USE, 1, kPins};
} // namespace

// The base classes' factory and registration code finds the module's classes through this array
// and g_cTemplates, so both names are fixed. Only the first entry has setup data.
CFactoryTemplate g_Templates[] = {
    {kKitTestFilterName, &CLSID_KitTestFilter, CreateFilter, nullptr, &kFilterSetup},
    {kKitTestPlainName, &CLSID_KitTestPlain, CreatePlain, nullptr, nullptr},
    {L"Kit Test No Memory", &CLSID_KitTestNoMemory, CreateNothing, nullptr, nullptr},
};
int g_cTemplates = ARRAYSIZE(g_Templates);

STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

// Lets a test compare the handle stored at load time with the one it got from loading the DLL.
extern "C" HINSTANCE WINAPI RecordedModuleHandle()
{
    return g_hInst;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv)
{
    // Has to be forwarded: DllEntryPoint is what stores the handle in g_hInst.
    return DllEntryPoint(hInstance, dwReason, pv);
}
