#include "graph/classcache.h"

#include "vqxinterfaces.h"

#include <strmif.h>
#include <uuids.h>

namespace Velotra::Mark
{

CVqxClassCache::CVqxClassCache()
{
    // Reserved first: once a class is registered, nothing here may throw.
    m_classes.reserve(4);
    for (const CLSID* clsid :
         {&CLSID_FilterGraph, &CLSID_VqxChangeDetection, &CLSID_VqxStreamDescription, &CLSID_VqxMemAllocator})
    {
        Class held;
        if (FAILED(CoGetClassObject(*clsid, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&held.factory))))
            continue;
        // Registered, it is found in the process before the registry is read.
        if (FAILED(CoRegisterClassObject(*clsid, held.factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                         &held.cookie)))
            held.cookie = 0;
        m_classes.push_back(std::move(held));
    }
}

CVqxClassCache::~CVqxClassCache()
{
    for (const Class& held : m_classes)
        if (held.cookie != 0)
            CoRevokeClassObject(held.cookie);
}

} // namespace Velotra::Mark
