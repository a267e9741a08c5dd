#pragma once
// The exports of a module loaded into the test's process, looked up as COM
// and the loader do.

#include <windows.h>

// A function exported by a module, as its own type; NULL when the module is
// NULL or does not export it.
template <typename T>
T ModuleExport(HMODULE module, const char* name)
{
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using PFN_DllCanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// The module's DllCanUnloadNow: S_OK once no object or lock of it is alive.
inline PFN_DllCanUnloadNow CanUnloadNowOf(HMODULE module)
{
    return ModuleExport<PFN_DllCanUnloadNow>(module, "DllCanUnloadNow");
}
