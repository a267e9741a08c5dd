/*
 * Sets up what the output pin plays: the media type built from the reader's format and the byte
 * size of one sample. The pin reads both back through the owner interface, along with the reader,
 * the plot and the events. Failures of the push thread come in through ReportFailure, which keeps
 * the first and aborts the run.
 */
#include "graph/marksourcefilter.h"

#include "graph/signalmediatype.h"

#include <algorithm>
#include <new>

namespace Velotra::Mark
{

CVqxMarkSourceFilter::CVqxMarkSourceFilter(CVqxSignalReader& reader, CVqxSvgPlot* plot, CVqxEventsWriter* events,
                                           const SignalMapping::Layout* adapterLayout, HRESULT* phr)
    : CVeloBaseFilter(L"vqxmark source", nullptr, CLSID_VqxMarkSource)
    , m_reader(reader)
    , m_plot(plot)
    , m_events(events)
{
    NonDelegatingAddRef();
    // In 64 bits: a sample of a file's widest frames must still fit a buffer's LONG size.
    const std::uint64_t sampleBytes = std::uint64_t{kValuesPerSample} * reader.UnitBytes();
    // 8-byte units give 262144 * 8 = 2097152 bytes. Units of 256 bytes just reach the 64 MiB
    // limit; wider ones are refused below, and the clamp merely keeps the cast in range.
    m_sampleBytes = static_cast<ULONG>(std::min<std::uint64_t>(sampleBytes, kMaxSampleBytes));
    // The type is built before the pin is added, because the pin offers and checks against it.
    HRESULT hr = sampleBytes <= kMaxSampleBytes
                     ? BuildSignalMediaType(reader.Format(), m_type, adapterLayout != nullptr)
                     : E_INVALIDARG;
    if (SUCCEEDED(hr))
        hr = AddOutputPin();
    if (SUCCEEDED(hr) && Pin() == nullptr)
        hr = E_UNEXPECTED;
    *phr = hr;
}

int CVqxMarkSourceFilter::GetPinCount()
{
    return OutputPinCount();
}

HRESULT CVqxMarkSourceFilter::CreateInputPin(LPCWSTR, LPCWSTR, int, CVeloInputPin**)
{
    return E_NOTIMPL;
}

HRESULT CVqxMarkSourceFilter::CreateOutputPin(LPCWSTR objectName, LPCWSTR, int, CVeloOutputPin** ppPin)
{
    HRESULT hr = S_OK;
    *ppPin = new (std::nothrow) CVqxMarkSourcePin(objectName, this, *this, &hr, L"Output");
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    return hr;
}

CVqxMarkSourcePin* CVqxMarkSourceFilter::Pin()
{
    return static_cast<CVqxMarkSourcePin*>(GetOutputPin(0));
}

void CVqxMarkSourceFilter::ReportFailure(HRESULT hr, const std::wstring& text)
{
    // One abort event goes out however many failures follow. A code that is not a failure, such as
    // S_FALSE, is sent as E_FAIL.
    if (m_failure.Report(hr, text))
        NotifyEvent(EC_ERRORABORT, FAILED(hr) ? hr : E_FAIL, 0);
}

} // namespace Velotra::Mark
