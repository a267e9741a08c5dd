#pragma once
// The graph walk behind the pin settings: every object up- or downstream of a
// pin that answers an interface, looking through pins and filters without it.
// No lock; application thread (connection, state and setting changes).

#include <vector>

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include "vqxinterfaces.h"

namespace Velotra::GraphWalk
{
// Appends, depth first, the first pin or filter on each branch from start in
// direction (PINDIR_OUTPUT: downstream, PINDIR_INPUT: upstream) that answers
// iid, each with the reference QueryInterface gave. E_INVALIDARG when start
// has the other direction; an unconnected start finds nothing (S_OK).
HRESULT FindPinInterfaces(PIN_DIRECTION direction, IPin* start, REFIID iid,
                          std::vector<Microsoft::WRL::ComPtr<IUnknown>>& found);

// Moves what a walk for IID_IVqxPin found into pins, typed; returns walkResult
// unless the move itself fails.
HRESULT TakeVqxPins(HRESULT walkResult, std::vector<Microsoft::WRL::ComPtr<IUnknown>>& found,
                    std::vector<Microsoft::WRL::ComPtr<IVqxPin>>& pins);
} // namespace Velotra::GraphWalk
