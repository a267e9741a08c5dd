#pragma once
// The steps test output pins share: offering the one type a pin has, and
// asking an allocator for buffers with a check of what it granted.

#include <windows.h>
#include <strmif.h>

#include "mediatype.h"

// GetMediaType of a pin with one type to offer: E_INVALIDARG below 0, the
// type at 0, VFW_S_NO_MORE_ITEMS past it or when there is none (type NULL).
HRESULT OfferOneType(int position, const CMediaType* type, CMediaType* pMediaType);

// SetProperties with wanted; E_FAIL when the allocator grants fewer or
// smaller buffers than wanted, else its result.
HRESULT SetCheckedProperties(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& wanted);
