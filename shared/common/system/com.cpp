#include "system/com.h"

#include "diagnostics/veloraise.h"
#include "system/registryaccess.h"

#include <objbase.h>

namespace
{

bool ReadIgnoreCoInitializeExError()
{
    const Velotra::Registry::ProfileLocation location{HKEY_LOCAL_MACHINE, L"Velotra", L"VeloTask", L"COM", L"", 0};
    return Velotra::Registry::GetSettingUInt(location, L"IgnoreCoInitializeExError") != 0;
}

// Read once, on first need; a read that raised leaves the static
// uninitialised, so the next occasion reads again.
bool IgnoreCoInitializeExError()
{
    static const bool ignore = ReadIgnoreCoInitializeExError();
    return ignore;
}

} // namespace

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

ComApartmentGuard& ComApartmentGuard::operator=(ComApartmentGuard&& other) noexcept
{
    if (this != &other)
    {
        if (m_initialized)
        {
            CoUninitialize();
        }
        m_initialized = other.m_initialized;
        other.m_initialized = false;
    }
    return *this;
}

ComApartmentGuard::~ComApartmentGuard()
{
    if (m_initialized)
    {
        CoUninitialize();
    }
}

ComApartmentGuard InitCOM()
{
    constexpr DWORD flags = COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE;
    HRESULT hr = CoInitializeEx(nullptr, flags);
    if (hr == RPC_E_CHANGED_MODE && IgnoreCoInitializeExError())
    {
        CoUninitialize();
        hr = CoInitializeEx(nullptr, flags);
    }
    VELO_THROW_IF_FAILED(hr);
    return ComApartmentGuard(true);
}

} // namespace Velotra::COM
