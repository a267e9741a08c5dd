/*
 * Serves COM class objects from the module's g_Templates table, tells COM whether the module may
 * be unloaded, and runs the templates' load and unload routines. DllEntryPoint has to run at
 * process attach before g_hInst is used elsewhere.
 */
#include "dllentry.h"

#include <new>

#include <wrl/client.h>

#include "classfactory.h"

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;

    for (int i = 0; i < g_cTemplates; ++i)
    {
        const CFactoryTemplate* pTemplate = &g_Templates[i];
        // An entry without a creation function is passed over, and the first usable match wins.
        if (!pTemplate->IsClassID(rclsid) || pTemplate->m_lpfnNew == nullptr)
            continue;
        // Held across the query, so that a refused interface destroys the factory.
        const Microsoft::WRL::ComPtr<CClassFactory> factory(new (std::nothrow) CClassFactory(pTemplate));
        if (!factory)
            return E_OUTOFMEMORY;
        // The factory starts at count 0: ComPtr makes it 1, the query 2, and leaving scope 1,
        // which is the caller's.
        return factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0) ? S_FALSE : S_OK;
}

namespace
{
void RunInitRoutines(BOOL bLoading)
{
    for (int i = 0; i < g_cTemplates; ++i)
    {
        const CFactoryTemplate& entry = g_Templates[i];
        if (entry.m_lpfnInit != nullptr)
            entry.m_lpfnInit(bLoading, entry.m_ClsID);
    }
}
} // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pv*/)
{
    switch (ulReason)
    {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(hInstance);
        // Set before the routines run, so they can already use the handle.
        g_hInst = hInstance;
        RunInitRoutines(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        RunInitRoutines(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}
