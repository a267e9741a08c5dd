/*
 * Implements a filter whose pins agree to any media type, with inputs and outputs kept in a single
 * list. An output pin turns back to the filter to find the first input and offers that input's
 * current type downstream.
 */
#include "foreignfilter.h"

#include <algorithm>

#include "outputpinsteps.h"

namespace
{
// {6B1F4A10-5D3C-4E8B-9C11-2A7E40B1D004}
constexpr GUID CLSID_ForeignFilter = {0x6b1f4a10, 0x5d3c, 0x4e8b, {0x9c, 0x11, 0x2a, 0x7e, 0x40, 0xb1, 0xd0, 0x04}};

class CForeignInputPin : public CBaseInputPin
{
public:
    CForeignInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseInputPin(L"Foreign input", filter, lock, phr, L"In")
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

class CForeignOutputPin : public CBaseOutputPin
{
public:
    CForeignOutputPin(CForeignFilter* filter, CCritSec* lock, HRESULT* phr)
        : CBaseOutputPin(L"Foreign output", filter, lock, phr, L"Out")
        , m_pForeign(filter)
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT GetMediaType(int position, CMediaType* pMediaType) override
    {
        // Only input 0 is consulted. While it is unconnected, a null type is handed on in place of
        // its current one.
        CBasePin* input = m_pForeign->Input(0);
        return OfferOneType(position, input->IsConnected() ? &input->CurrentMediaType() : nullptr, pMediaType);
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override
    {
        // Each value is raised to at least 1 and larger ones are kept: a request for 0 buffers of
        // 0 bytes becomes 1 buffer of 1 byte.
        pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 1);
        pRequest->cbBuffer = std::max<LONG>(pRequest->cbBuffer, 1);
        pRequest->cbAlign = std::max<LONG>(pRequest->cbAlign, 1);
        return SetCheckedProperties(pAlloc, *pRequest);
    }

private:
    CForeignFilter* const m_pForeign;
};
} // namespace

CForeignFilter::CForeignFilter(int inputs, int outputs)
    : CBaseFilter(L"Foreign filter", nullptr, &m_lock, CLSID_ForeignFilter)
    , m_inputs(inputs)
{
    // The base class starts the count at zero, so this supplies the creator's reference.
    NonDelegatingAddRef();
    HRESULT hr = S_OK;
    // Inputs must come first, because Output(i) skips m_inputs entries: with 2 inputs, Output(0)
    // is entry 2.
    for (int i = 0; i < inputs; ++i)
        m_pins.push_back(std::make_unique<CForeignInputPin>(this, &m_lock, &hr));
    for (int i = 0; i < outputs; ++i)
        m_pins.push_back(std::make_unique<CForeignOutputPin>(this, &m_lock, &hr));
}

// The pins hold a pointer to m_lock, which is declared before them and so outlives them here.
CForeignFilter::~CForeignFilter() = default;

int CForeignFilter::GetPinCount()
{
    return static_cast<int>(m_pins.size());
}

CBasePin* CForeignFilter::GetPin(int n)
{
    return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr;
}
