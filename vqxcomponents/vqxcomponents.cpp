// VqxComponents.dll: the framework allocator, the stream description, the
// framework's property page and the live capture source as in-process COM
// servers; the capture source also with the filter mapper and in the
// framework's source category. Loading the module does nothing beyond
// recording its handle.

#include <classfactory.h>
#include <dllentry.h>
#include <dllsetup.h>
#include <uuids.h>
#include <vqxinterfaces.h>

#include "vqxaudiocapture.h"
#include "vqxmemallocator.h"
#include "vqxpropertypage.h"
#include "vqxregister.h"
#include "vqxstreamdescription.h"

namespace
{
constexpr wchar_t kCaptureName[] = L"Velotra Audio Capture";

const AMOVIESETUP_MEDIATYPE kCaptureTypes[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const AMOVIESETUP_PIN kCapturePins[] = {
    {L"Capture", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, ARRAYSIZE(kCaptureTypes), kCaptureTypes},
};
// Inserted on purpose, never by automatic graph building.
const AMOVIESETUP_FILTER kCaptureSetup = {
    &CLSID_VqxAudioCapture, kCaptureName, MERIT_DO_NOT_USE, ARRAYSIZE(kCapturePins), kCapturePins,
};
} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Velotra Memory Allocator", &CLSID_VqxMemAllocator, CVqxMemAllocator::CreateInstance, nullptr, nullptr},
    {L"Velotra Stream Description", &CLSID_VqxStreamDescription, CVqxStreamDescription::CreateInstance, nullptr,
     nullptr},
    {L"Velotra Property Page", &CLSID_VqxPropertyPage, CVqxPropertyPage::CreateInstance, nullptr, nullptr},
    {kCaptureName, &CLSID_VqxAudioCapture, CVqxAudioCapture::CreateInstance, nullptr, &kCaptureSetup},
};
int g_cTemplates = ARRAYSIZE(g_Templates);

VqxFilterRegistration g_VqxFilterRegistration = {CLSID_VqxAudioCapture, kCaptureName, CLSID_VqxSourceFilterCategory,
                                                 L"AudioCapture", MERIT_DO_NOT_USE};

STDAPI DllRegisterServer()
{
    const HRESULT hr = AMovieDllRegisterServer2(TRUE);
    return FAILED(hr) ? hr : g_VqxRegisterFilter(TRUE);
}

STDAPI DllUnregisterServer()
{
    // An entry already gone counts as removed.
    const HRESULT hr = VqxUnregisterFilterEntry();
    const HRESULT servers = AMovieDllRegisterServer2(FALSE);
    return FAILED(hr) ? hr : servers;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv)
{
    return DllEntryPoint(hInstance, dwReason, pv);
}
