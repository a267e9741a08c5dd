#pragma once
// How a framework pin is counted. The pin keeps its own count (its AddRef and
// Release answer it), and every reference a caller holds on the pin also holds
// the pin's filter: the pin reads its filter and takes the filter's lock, so
// the filter lives as long as anyone can still call one of its pins, as with
// the kit's pins, which share their filter's count. The reference of the
// filter's pin collection holds no filter, or filter and pin would keep each
// other alive.

#include "streams.h"

namespace Velotra::PinReference
{
// A caller's reference: on the filter first, so the pin never has a caller
// whose filter may go.
inline ULONG AddCaller(CUnknown& pin, CBaseFilter* filter)
{
    if (filter != nullptr)
        filter->AddRef();
    return pin.CUnknown::NonDelegatingAddRef();
}

// Drops a caller's reference, then the filter's that came with it. The
// filter's release may destroy the filter and, with its collection, the pin:
// then the pin's count (the collection's 1) is stale, and 0 tells the caller
// that the pin is gone.
inline ULONG ReleaseCaller(CUnknown& pin, CBaseFilter* filter)
{
    const ULONG count = pin.CUnknown::NonDelegatingRelease();
    if (filter != nullptr && filter->Release() == 0)
        return 0;
    return count;
}

// The collection's reference, taken when the filter lists the pin and dropped
// when it stops listing it.
inline void AddCollection(CUnknown& pin)
{
    pin.CUnknown::NonDelegatingAddRef();
}

inline void ReleaseCollection(CUnknown& pin)
{
    pin.CUnknown::NonDelegatingRelease();
}
} // namespace Velotra::PinReference
