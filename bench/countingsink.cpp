#include "countingsink.h"

namespace
{
// {6B1F4A10-5D3C-4E8B-9C11-2A7E40B1D0B1}
constexpr GUID CLSID_VqxCountingSink = {0x6b1f4a10, 0x5d3c, 0x4e8b, {0x9c, 0x11, 0x2a, 0x7e, 0x40, 0xb1, 0xd0, 0xb1}};
} // namespace

CCountingSinkPin::CCountingSinkPin(LPCWSTR objectName, CCountingSinkFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CVeloInputPin(objectName, filter, filter->FilterLock(), phr, pinName)
    , m_pSink(filter)
{
}

HRESULT CCountingSinkPin::CheckMediaType(const CMediaType*)
{
    return S_OK;
}

// No streaming lock: the counter is the only state touched here, and it
// outlives every sample because the pin belongs to the filter.
STDMETHODIMP CCountingSinkPin::Receive(IMediaSample* pSample)
{
    const HRESULT hr = CVeloInputPin::Receive(pSample);
    // S_FALSE is a success code too, so the test is against S_OK and not FAILED: a sample refused
    // either way goes uncounted, and its code goes back upstream.
    if (hr != S_OK)
        return hr;
    m_pSink->CountSample();
    return S_OK;
}

STDMETHODIMP CCountingSinkPin::EndOfStream()
{
    m_pSink->EndOfStreamArrived();
    return S_OK;
}

CCountingSinkFilter::CCountingSinkFilter()
    : CTestRendererFilter(L"Counting sink", CLSID_VqxCountingSink)
{
    AddInputPin();
}
