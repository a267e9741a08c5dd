#pragma once
// Finding a filter's pin by direction, as graph builders and tests do.

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

namespace Velotra
{
// The filter's first pin in that direction, in enumeration order; NULL when
// it has none or cannot enumerate its pins.
Microsoft::WRL::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted);
} // namespace Velotra
