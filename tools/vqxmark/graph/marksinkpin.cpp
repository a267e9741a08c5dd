/*
 * Accepts a connection carrying one-channel, 8-bit data and turns each media sample the base class
 * lets through into a span of bytes for the owning sink. The end of the stream goes to the same
 * owner, which decides when the graph hears of it.
 */
#include "graph/marksinkpin.h"

#include "diagnostics/comerror.h"
#include "velobasefilter.h"
#include "velomediatype.h"

namespace Velotra::Mark
{

CVqxMarkSinkPin::CVqxMarkSinkPin(LPCWSTR objectName, CVeloBaseFilter* filter, CVqxMarkSinkOwner& owner, HRESULT* phr,
                                 LPCWSTR pinName)
    : CVeloInputPin(objectName, filter, filter->FilterLock(), phr, pinName)
    , m_pSink(&owner)
{
}

HRESULT CVqxMarkSinkPin::CheckMediaType(const CMediaType* pmt)
{
    // Marks: one byte per value of a one-channel signal, in any family the
    // framework knows.
    if (pmt == nullptr || MediaType::GetFamily(*pmt) == MediaType::Family::None)
        return S_FALSE;
    bool marks = false;
    // marks starts as false, so a type is accepted only if the lambda gets as far as assigning it.
    Velotra::ComDiscard(VELO_HERE,
                        [&] { marks = MediaType::GetBitsPerSample(*pmt) == 8 && MediaType::GetChannels(*pmt) <= 1; });
    return marks ? S_OK : S_FALSE;
}

STDMETHODIMP CVqxMarkSinkPin::Receive(IMediaSample* pSample)
{
    HRESULT hr = CVeloInputPin::Receive(pSample);
    // S_FALSE also returns here, not just failures, so a sample the base class turns away never
    // reaches the sink.
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    hr = pSample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const LONG length = pSample->GetActualDataLength();
    // Checked before the cast below, where a negative length would turn into a huge span.
    if (length < 0 || length > pSample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    return m_pSink->TakeMarks(std::span<const BYTE>(data, static_cast<std::size_t>(length)));
}

STDMETHODIMP CVqxMarkSinkPin::EndOfStream()
{
    m_pSink->OnEndOfStream();
    return S_OK;
}

} // namespace Velotra::Mark
