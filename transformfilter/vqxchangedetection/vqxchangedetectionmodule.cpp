// The module VqxChangeDetection.dll: the filter's factory template and setup
// data, the entry point, and the registration of the COM server, the filter
// mapper entry and the framework category entry.

#include <windows.h>
#include <uuids.h>

#include "classfactory.h"
#include "dllentry.h"
#include "dllsetup.h"
#include "vqxchangedetection.h"
#include "vqxinterfaces.h"
#include "vqxregister.h"

namespace
{

constexpr wchar_t kFilterName[] = L"Velotra ChangeDetection";
constexpr wchar_t kShortName[] = L"ChangeDetection";

// Both pins carry the three families the media type policy takes.
const AMOVIESETUP_MEDIATYPE kPinTypes[] = {
    {&MEDIATYPE_Audio, &GUID_NULL},
    {&MEDIATYPE_VqxSignal2, &MEDIASUBTYPE_VqxSignal},
    {&MEDIATYPE_VqxSignal, &MEDIASUBTYPE_VqxSignal},
};

const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", ARRAYSIZE(kPinTypes), kPinTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", ARRAYSIZE(kPinTypes), kPinTypes},
};

// Never picked by automatic graph building.
const AMOVIESETUP_FILTER kFilterSetup = {
    &CLSID_VqxChangeDetection, kFilterName, MERIT_DO_NOT_USE, ARRAYSIZE(kPins), kPins,
};

HRESULT RegisterModule(BOOL registerModule)
{
    const HRESULT hr = AMovieDllRegisterServer2(registerModule);
    if (FAILED(hr))
        return hr;
    return g_VqxRegisterFilter(registerModule);
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_VqxChangeDetection, CVqxChangeDetection::CreateInstance, nullptr, &kFilterSetup},
};
int g_cTemplates = ARRAYSIZE(g_Templates);

// The filter's entry in the framework's transform-filter category.
VqxFilterRegistration g_VqxFilterRegistration = {
    CLSID_VqxChangeDetection, kFilterName, CLSID_VqxTransformFilterCategory, kShortName, MERIT_DO_NOT_USE,
};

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
