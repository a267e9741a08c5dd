/*
 * Takes pins from the filter's enumerator one by one until one reports the wanted direction,
 * passing over a pin whose query fails.
 */
#include "firstpin.h"

using Microsoft::WRL::ComPtr;

namespace Velotra
{
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    ComPtr<IPin> pin;
    // The previous pin's reference is dropped before each fetch.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            return pin;
    }
    return nullptr;
}
} // namespace Velotra
