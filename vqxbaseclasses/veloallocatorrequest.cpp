/*
 * AtLeast only ever raises fields of the request, while Set judges the allocator's answer, not the
 * request, against a separate minimum.
 */
#include "veloallocatorrequest.h"

#include <algorithm>

namespace Velotra::AllocatorRequest
{
void AtLeast(ALLOCATOR_PROPERTIES& request, LONG bytes, LONG buffers)
{
    request.cbBuffer = std::max(request.cbBuffer, bytes);
    request.cBuffers = std::max(request.cBuffers, buffers);
    if (request.cbAlign == 0)
        request.cbAlign = 1;
}

HRESULT Set(IMemAllocator& allocator, ALLOCATOR_PROPERTIES& request, const ALLOCATOR_PROPERTIES& least)
{
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator.SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    // More than the minimum passes: with a least of 2 buffers, 4 are accepted and 1 is not.
    if (actual.cBuffers < least.cBuffers || actual.cbBuffer < least.cbBuffer || actual.cbAlign < least.cbAlign)
        return E_FAIL;
    return S_OK;
}
} // namespace Velotra::AllocatorRequest
