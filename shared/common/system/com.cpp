#include "system/com.h"

#include <objbase.h>

namespace Velotra::COM
{

bool IsInitialized()
{
    const HRESULT hr = CoInitialize(nullptr);
    if (SUCCEEDED(hr))
        CoUninitialize();
    // S_OK: the probe itself was the thread's first initialisation.
    return hr != S_OK;
}

} // namespace Velotra::COM
