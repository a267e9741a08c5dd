// VqxComponents.dll: the framework allocator, the stream description and the
// framework's property page as in-process COM servers. Loading the module
// does nothing beyond recording its handle.

#include <classfactory.h>
#include <dllentry.h>
#include <dllsetup.h>
#include <vqxinterfaces.h>

#include "vqxmemallocator.h"
#include "vqxpropertypage.h"
#include "vqxstreamdescription.h"

CFactoryTemplate g_Templates[] = {
    {L"Velotra Memory Allocator", &CLSID_VqxMemAllocator, CVqxMemAllocator::CreateInstance, nullptr, nullptr},
    {L"Velotra Stream Description", &CLSID_VqxStreamDescription, CVqxStreamDescription::CreateInstance, nullptr,
     nullptr},
    {L"Velotra Property Page", &CLSID_VqxPropertyPage, CVqxPropertyPage::CreateInstance, nullptr, nullptr},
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

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv)
{
    return DllEntryPoint(hInstance, dwReason, pv);
}
