/*
 * Adds one filter's entry to a filter mapper category, or removes it. Both directions act on
 * whatever g_VqxFilterRegistration holds at the time of the call, so a caller fills that global
 * first, on a thread where COM is initialised. Registering creates the category, writes the entry,
 * then uses the moniker the mapper returns to store a short name in the entry's property bag.
 */
#include "vqxregister.h"

#include "diagnostics/comerror.h"
#include "vqxinterfaces.h"

#include <dshow.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace
{

// The filter mapper's answer when the entry to remove is not there.
constexpr HRESULT kEntryNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

LPCWSTR CategoryDescription(const CLSID& category)
{
    return IsEqualCLSID(category, CLSID_VqxSourceFilterCategory) ? L"Velotra Source Filter"
                                                                 : L"Velotra Transform Filter";
}

} // namespace

HRESULT g_VqxRegisterFilter(BOOL registerFilter)
{
    const VqxFilterRegistration& filter = g_VqxFilterRegistration;
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper));
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);

    if (!registerFilter)
    {
        // The friendly name doubles as the instance name, so it must equal the one given to
        // RegisterFilter below or the entry is not found.
        hr = mapper->UnregisterFilter(&filter.category, filter.friendlyName, filter.clsid);
        return FAILED(hr) ? VELO_RETURN_HR(hr) : S_OK;
    }

    hr = mapper->CreateCategory(filter.category, filter.merit, CategoryDescription(filter.category));
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);

    // The entry carries no pins: those are in the base classes' registration.
    REGFILTER2 data{};
    data.dwVersion = 1;
    data.dwMerit = filter.merit;
    data.cPins = 0;
    data.rgPins = nullptr;
    ComPtr<IMoniker> moniker;
    hr = mapper->RegisterFilter(filter.clsid, filter.friendlyName, moniker.GetAddressOf(), &filter.category,
                                filter.friendlyName, &data);
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);
    // Without a moniker there is no property bag to reach: the entry stands, just without a short
    // name.
    if (!moniker)
        return S_OK;

    ComPtr<IBindCtx> bindContext;
    hr = CreateBindCtx(0, &bindContext);
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);
    ComPtr<IPropertyBag> properties;
    hr = moniker->BindToStorage(bindContext.Get(), nullptr, IID_PPV_ARGS(&properties));
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);

    VARIANT shortName;
    VariantInit(&shortName);
    shortName.vt = VT_BSTR;
    shortName.bstrVal = SysAllocString(filter.shortName);
    if (shortName.bstrVal == nullptr)
        return VELO_RETURN_HR(E_OUTOFMEMORY);
    hr = properties->Write(L"ShortName", &shortName);
    // Frees the string before hr is tested, so a failed write does not leak it.
    VariantClear(&shortName);
    if (FAILED(hr))
        return VELO_RETURN_HR(hr);
    return S_OK;
}

HRESULT VqxUnregisterFilterEntry()
{
    // Only the not-found result becomes success; other failures reach the caller unchanged.
    const HRESULT hr = g_VqxRegisterFilter(FALSE);
    if (hr != kEntryNotFound)
        return hr;
    // Nothing was left to remove: the error object published describes no failure.
    SetErrorInfo(0, nullptr);
    return S_OK;
}
