// The module VqxChangeDetection.dll: the factory templates and setup data of
// its two filters (the change detection and the signal adapter), the entry
// point, and the registration of the COM servers, the filter mapper entries
// and the framework category entries.

#include <windows.h>
#include <uuids.h>

#include "classfactory.h"
#include "dllentry.h"
#include "dllsetup.h"
#include "vqxchangedetection.h"
#include "vqxinterfaces.h"
#include "vqxregister.h"
#include "vqxsignaladapter.h"

namespace
{

constexpr wchar_t kFilterName[] = L"Velotra ChangeDetection";
constexpr wchar_t kShortName[] = L"ChangeDetection";
constexpr wchar_t kAdapterName[] = L"Velotra Signal Adapter";
constexpr wchar_t kAdapterShortName[] = L"SignalAdapter";

// Both pins of both filters carry the three families the media type policy
// takes: the adapter's output carries its input's type.
const AMOVIESETUP_MEDIATYPE kPinTypes[] = {
    {&MEDIATYPE_Audio, &GUID_NULL},
    {&MEDIATYPE_VqxSignal2, &MEDIASUBTYPE_VqxSignal},
    {&MEDIATYPE_VqxSignal, &MEDIASUBTYPE_VqxSignal},
};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", ARRAYSIZE(kPinTypes), kPinTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", ARRAYSIZE(kPinTypes), kPinTypes},
};

// Never picked by automatic graph building: both are inserted on purpose.
const AMOVIESETUP_FILTER kFilterSetup = {
    &CLSID_VqxChangeDetection, kFilterName, MERIT_DO_NOT_USE, ARRAYSIZE(kPins), kPins,
};
const AMOVIESETUP_FILTER kAdapterSetup = {
    &CLSID_VqxSignalAdapter, kAdapterName, MERIT_DO_NOT_USE, ARRAYSIZE(kPins), kPins,
};

// Each filter's entry in the framework's transform-filter category.
const VqxFilterRegistration kCategoryEntries[] = {
    {CLSID_VqxChangeDetection, kFilterName, CLSID_VqxTransformFilterCategory, kShortName, MERIT_DO_NOT_USE},
    {CLSID_VqxSignalAdapter, kAdapterName, CLSID_VqxTransformFilterCategory, kAdapterShortName, MERIT_DO_NOT_USE},
};

HRESULT RegisterModule(BOOL registerModule)
{
    HRESULT hr = AMovieDllRegisterServer2(registerModule);
    if (FAILED(hr))
        return hr;
    // The framework's category registration works on the one filter that
    // g_VqxFilterRegistration names, so each entry is named in turn.
    for (const VqxFilterRegistration& entry : kCategoryEntries)
    {
        g_VqxFilterRegistration = entry;
        // An entry already gone counts as removed, so those after it still go.
        hr = registerModule ? g_VqxRegisterFilter(TRUE) : VqxUnregisterFilterEntry();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_VqxChangeDetection, CVqxChangeDetection::CreateInstance, nullptr, &kFilterSetup},
    {kAdapterName, &CLSID_VqxSignalAdapter, CVqxSignalAdapter::CreateInstance, nullptr, &kAdapterSetup},
};
int g_cTemplates = ARRAYSIZE(g_Templates);

// The entry g_VqxRegisterFilter works on; RegisterModule sets it to each of
// kCategoryEntries before the call.
VqxFilterRegistration g_VqxFilterRegistration = kCategoryEntries[0];

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved)
{
    return DllEntryPoint(hInstance, reason, reserved);
}

STDAPI DllRegisterServer()
{
    return RegisterModule(TRUE);
}

STDAPI DllUnregisterServer()
{
    return RegisterModule(FALSE);
}
