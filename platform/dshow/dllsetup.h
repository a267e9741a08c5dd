#pragma once
// Registration of a kit module: the setup data records that describe a
// filter, its pins and their media types, and the registration of the
// module's COM servers and filters from g_Templates.

#include <windows.h>
#include <strmif.h>

// A media type a pin can carry (major and minor type; NULL minor = any).
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef AMOVIESETUP_MEDIATYPE* LPAMOVIESETUP_MEDIATYPE;

// One pin of a filter's setup data.
struct AMOVIESETUP_PIN
{
    const WCHAR* strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
};
typedef AMOVIESETUP_PIN* LPAMOVIESETUP_PIN;

// The setup data of a filter, as the filter mapper records it.
struct _AMOVIESETUP_FILTER // NOLINT(bugprone-reserved-identifier): the platform's name for the setup structure
{
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
typedef _AMOVIESETUP_FILTER AMOVIESETUP_FILTER;
typedef AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;

// Writes HKCR\CLSID\{clsServer} (default value szDescription) and its server
// key szServerType, deleted and created again, with szFileName and the
// threading model.
HRESULT AMovieSetupRegisterServer(REFCLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel = L"Both", LPCWSTR szServerType = L"InprocServer32");

// Deletes HKCR\CLSID\{clsServer} with everything below it; a missing key is fine.
HRESULT AMovieSetupUnregisterServer(REFCLSID clsServer);

// Registers (bRegister TRUE) or removes a filter's setup data with the filter
// mapper, in the legacy DirectShow filter category. Registration removes an
// earlier entry first. An entry that is not there counts as removed.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* pSetupData, IFilterMapper2* pMapper, BOOL bRegister);

// Registers or unregisters every class of g_Templates: the COM server keys
// with this module's path and threading model "Both", and each template's
// setup data with the filter mapper. COM is initialised for the duration of
// the call. The first failure ends the work and is returned.
HRESULT AMovieDllRegisterServer2(BOOL bRegister);
