#include "dllsetup.h"

#include <vector>

// Kept apart from the module registration so that a filter's IAMovieSetup can
// use it without pulling in the module's factory table.

namespace
{
// The mapper's answer when the entry to remove does not exist.
constexpr HRESULT kEntryNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
} // namespace

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* pSetupData, IFilterMapper2* pMapper, BOOL bRegister)
{
    if (pSetupData == nullptr || pMapper == nullptr || pSetupData->clsID == nullptr)
        return E_POINTER;
    if (pSetupData->nPins > 0 && pSetupData->lpPin == nullptr)
        return E_INVALIDARG;

    HRESULT hr = pMapper->UnregisterFilter(nullptr, nullptr, *pSetupData->clsID);
    if (hr == kEntryNotFound)
        hr = S_OK;
    if (FAILED(hr) || !bRegister)
        return hr;

    // The mapper's pin record takes non-const names; it only reads them.
    std::vector<REGFILTERPINS> pins(pSetupData->nPins);
    for (UINT i = 0; i < pSetupData->nPins; ++i)
    {
        const AMOVIESETUP_PIN& in = pSetupData->lpPin[i];
        REGFILTERPINS& out = pins[i];
        out.strName = const_cast<LPWSTR>(in.strName);
        out.bRendered = in.bRendered;
        out.bOutput = in.bOutput;
        out.bZero = in.bZero;
        out.bMany = in.bMany;
        out.clsConnectsToFilter = in.clsConnectsToFilter;
        out.strConnectsToPin = in.strConnectsToPin;
        out.nMediaTypes = in.nMediaTypes;
        out.lpMediaType = in.lpMediaType;
    }
    REGFILTER2 filter = {};
    filter.dwVersion = 1;
    filter.dwMerit = pSetupData->dwMerit;
    filter.cPins = pSetupData->nPins;
    filter.rgPins = pins.empty() ? nullptr : pins.data();
    return pMapper->RegisterFilter(*pSetupData->clsID, pSetupData->strName, nullptr, nullptr, nullptr, &filter);
}
