#pragma once
// The allocator request an output pin's DecideBufferSize makes: what it asks
// on top of what the downstream pin asked, and the check that what the
// allocator granted is enough. No lock of its own; the caller's (the filter
// lock, while the pins connect).

#include <windows.h>
#include <strmif.h>

namespace Velotra::AllocatorRequest
{
// Raises request to at least buffers buffers of bytes each, with an
// alignment of 1 when it asks none.
void AtLeast(ALLOCATOR_PROPERTIES& request, LONG bytes, LONG buffers);

// The allocator's SetProperties with request: its failure as it is; E_FAIL
// when it grants fewer buffers, smaller ones or a smaller alignment than
// least; S_OK otherwise.
HRESULT Set(IMemAllocator& allocator, ALLOCATOR_PROPERTIES& request, const ALLOCATOR_PROPERTIES& least);
} // namespace Velotra::AllocatorRequest
