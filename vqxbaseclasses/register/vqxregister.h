#pragma once
// Entry of a framework filter in one of the framework's filter categories,
// where clients find it by enumerating the category. DllRegisterServer calls
// g_VqxRegisterFilter, DllUnregisterServer VqxUnregisterFilterEntry, after
// the base classes' registration has succeeded.

#include <windows.h>

// The filter and the category it is entered into.
struct VqxFilterRegistration
{
    CLSID clsid;
    LPCWSTR friendlyName; // also the instance name in the category
    CLSID category;       // CLSID_VqxTransformFilterCategory or CLSID_VqxSourceFilterCategory
    LPCWSTR shortName;    // written as "ShortName" into the entry's property bag
    DWORD merit;          // of the category and of the filter
};

// registerFilter TRUE: creates the category (with the framework's
// description of it) and enters the filter with its merit and no pins;
// FALSE: removes the entry. COM must be initialised on the calling thread.
// A failure ends the work at once, undoes nothing, and is returned with its
// description left on the thread's COM error object.
// The values are the module's: every module that links the registration
// defines g_VqxFilterRegistration, as it defines its factory templates.
HRESULT g_VqxRegisterFilter(BOOL registerFilter);

// What a module's DllUnregisterServer calls: g_VqxRegisterFilter(FALSE),
// except that an entry (or a category) that is not there counts as removed,
// so that unregistering twice or after a partial install succeeds. Every
// other failure (a key that cannot be deleted, no filter mapper) is returned
// as g_VqxRegisterFilter returns it.
HRESULT VqxUnregisterFilterEntry();

extern VqxFilterRegistration g_VqxFilterRegistration;
