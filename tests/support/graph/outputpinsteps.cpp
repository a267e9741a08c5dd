/*
 * Answers a type enumeration of at most one entry, and turns an allocator's short grant into a
 * failure.
 */
#include "outputpinsteps.h"

#include <vfwmsgs.h>

HRESULT OfferOneType(int position, const CMediaType* type, CMediaType* pMediaType)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0 || type == nullptr)
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(*type);
}

HRESULT SetCheckedProperties(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& wanted)
{
    ALLOCATOR_PROPERTIES request = wanted;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties may succeed with less than was asked: 4 buffers wanted and 2 granted gives
    // E_FAIL.
    return actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}
