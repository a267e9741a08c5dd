#pragma once
// The class factory of a kit module. Each module defines the table of the
// classes it can create (g_Templates, g_cTemplates); DllGetClassObject hands
// out a CClassFactory for one entry of it.

#include <windows.h>
#include <unknwn.h>

#include "unknown.h"

struct _AMOVIESETUP_FILTER; // NOLINT(bugprone-reserved-identifier): the platform's name for the setup structure
typedef _AMOVIESETUP_FILTER AMOVIESETUP_FILTER;

// Called for every template when the module is loaded (TRUE) and unloaded (FALSE).
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

// One creatable class of the module; modules fill the table with aggregate
// initialisers.
class CFactoryTemplate
{
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID != nullptr && IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) const { return m_lpfnNew(pUnkOuter, phr); }
};

// Provided by each module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module handle, recorded by DllEntryPoint at process attach.
extern HINSTANCE g_hInst;

class CClassFactory
    : public IClassFactory
    , public CBaseObject
{
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

    // True while any client holds a LockServer lock on a factory of the module.
    static BOOL IsLocked() { return m_cLocked > 0; }

private:
    const CFactoryTemplate* const m_pTemplate;
    volatile LONG m_cRef = 0;
    static volatile LONG m_cLocked;
};
