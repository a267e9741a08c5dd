/*
 * Puts a signal reader into a filter graph as a source with one output pin. The constructor builds
 * the media type from the reader's format before it adds the pin, which offers that type and
 * checks others against it. The pin's thread reports its failures through ReportFailure, which
 * passes them to the graph as an abort event.
 */
#include "marksourcefilter.h"

#include "marksourcepin.h"
#include "signalmediatype.h"

#include <new>

namespace Velotra::Mark
{

CVqxMarkSourceFilter::CVqxMarkSourceFilter(CVqxSignalReader& reader, CVqxSvgPlot* plot, HRESULT* phr)
    : CVeloBaseFilter(L"vqxmark source", nullptr, CLSID_VqxMarkSource), m_reader(reader), m_plot(plot)
{
    NonDelegatingAddRef();
    HRESULT hr = BuildSignalMediaType(reader.Format(), m_type);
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
    *ppPin = new (std::nothrow) CVqxMarkSourcePin(objectName, this, &hr, L"Output");
    if (*ppPin == nullptr)
        return E_OUTOFMEMORY;
    return hr;
}

CVqxMarkSourcePin* CVqxMarkSourceFilter::Pin()
{
    return static_cast<CVqxMarkSourcePin*>(GetOutputPin(0));
}

ULONG CVqxMarkSourceFilter::SampleBytes() const
{
    // Rounds down to whole frames: with 2 channels and a blockAlign of 4, the size is half of
    // kValuesPerSample times 4 bytes. A channel count of 0 is treated as 1.
    const SignalFormat& format = m_reader.Format();
    const ULONG frames = kValuesPerSample / (format.channels > 1 ? format.channels : 1u);
    return frames * format.blockAlign;
}

void CVqxMarkSourceFilter::ReportFailure(HRESULT hr, const std::wstring& text)
{
    // The abort event must carry a failure, so a success code is replaced by E_FAIL.
    if (m_failure.Report(hr, text))
        NotifyEvent(EC_ERRORABORT, FAILED(hr) ? hr : E_FAIL, 0);
}

} // namespace Velotra::Mark
