/*
 * Searches a filter graph from one pin along a direction and collects the interfaces it meets,
 * then can turn the collected pointers into typed pin pointers. The search asks the connected pin,
 * then its filter, and recurses through that filter's pins only when neither answers. Both steps
 * share the caller's vector, which is appended to and not cleared.
 */
#include "velographwalk.h"

#include "adopt.h"
#include "diagnostics/comerror.h"

using Microsoft::WRL::ComPtr;

namespace Velotra::GraphWalk
{
// Suppose start leads to filter B, and neither B nor its pin answers: each output of B is then
// walked in turn. Where branches meet again, the same object is appended once per path.
HRESULT FindPinInterfaces(PIN_DIRECTION direction, IPin* start, REFIID iid, std::vector<ComPtr<IUnknown>>& found)
{
    if (start == nullptr)
        return E_POINTER;
    PIN_DIRECTION startDirection;
    HRESULT hr = start->QueryDirection(&startDirection);
    if (FAILED(hr))
        return hr;
    if (startDirection != direction)
        return E_INVALIDARG;

    ComPtr<IPin> connected;
    // ConnectedTo fails on an unconnected pin, so a failure here is the normal end of a branch.
    if (FAILED(start->ConnectedTo(&connected)) || connected == nullptr)
        return S_OK;

    return ComBoundary(VELO_HERE, [&]() -> HRESULT {
        ComPtr<IUnknown> answer;
        if (SUCCEEDED(connected->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf()))))
        {
            found.push_back(answer);
            return S_OK;
        }

        // Look through a filter without the interface to its pins of the same direction.
        PIN_INFO info{};
        if (FAILED(connected->QueryPinInfo(&info)))
            return S_OK;
        const ComPtr<IBaseFilter> filter = Adopt(info.pFilter);
        connected.Reset();
        if (filter == nullptr)
            return S_OK;

        if (SUCCEEDED(filter->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf()))))
        {
            found.push_back(answer);
            return S_OK;
        }
        FILTER_INFO filterInfo{};
        if (FAILED(filter->QueryFilterInfo(&filterInfo)))
            return S_OK;
        // Held only so that the reference QueryFilterInfo added to the graph is released.
        const ComPtr<IFilterGraph> graph = Adopt(filterInfo.pGraph);

        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(&pins)) || pins == nullptr)
            return S_OK;
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin != nullptr)
        {
            PIN_DIRECTION pinDirection;
            if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction)
                FindPinInterfaces(direction, pin.Get(), iid, found);
        }
        return S_OK;
    });
}

HRESULT TakeVqxPins(HRESULT walkResult, std::vector<ComPtr<IUnknown>>& found, std::vector<ComPtr<IVqxPin>>& pins)
{
    return ComBoundary(VELO_HERE, [&]() -> HRESULT {
        // Reserving first means push_back cannot reallocate, and so cannot throw, while a detached
        // pointer has no owner. Afterwards found keeps its size but holds null entries.
        pins.reserve(pins.size() + found.size());
        for (auto& unknown : found)
        {
            // Each entry is the IVqxPin that QueryInterface returned.
            pins.push_back(Adopt(static_cast<IVqxPin*>(unknown.Detach())));
        }
        return walkResult;
    });
}
} // namespace Velotra::GraphWalk
