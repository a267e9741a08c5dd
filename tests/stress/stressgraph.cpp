/*
 * Builds a source, a row of filters and a sink into one graph, pushes samples through it and
 * compares what came out with the expected marks. The constructor creates the ends and adds
 * everything to the graph; Connect then joins the pins, and has to succeed before samples can
 * flow. DeliverSample feeds the source pin by hand, while CompareMarks checks a finished run
 * against the stream that was sent.
 */
#include "stressgraph.h"

#include <cstring>
#include <sstream>
#include <string>

#include "adopt.h"

using Microsoft::WRL::ComPtr;

ComPtr<IBaseFilter> CreateFilter(const CLSID& clsid)
{
    // The result code is dropped on purpose here: a failed creation leaves the pointer null, and
    // the chain's constructor tests for that.
    ComPtr<IBaseFilter> created;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created));
    return created;
}

StressChain::StressChain(const CMediaType& input, TestScript script, TestSourceOptions sourceOptions,
                         TestSinkOptions sinkOptions)
    : StressChain(input, std::move(script), {CreateFilter(CLSID_VqxChangeDetection)}, std::move(sourceOptions),
                  std::move(sinkOptions))
{
}

StressChain::StressChain(const CMediaType& input, TestScript script, std::vector<ComPtr<IBaseFilter>> row,
                         TestSourceOptions sourceOptions, TestSinkOptions sinkOptions)
    : filters(std::move(row))
{
    // The extra type has to be in the options before the source is constructed from them.
    sourceOptions.alsoAccept.push_back(ReconnectionType(input));
    source = new CTestSourceFilter(input, std::move(script), sourceOptions);
    sourceFilter = Velotra::Adopt(static_cast<IBaseFilter*>(source));
    sink = new CTestSinkFilter(sinkOptions);
    sinkFilter = Velotra::Adopt(static_cast<IBaseFilter*>(sink));
    for (const ComPtr<IBaseFilter>& each : filters)
    {
        // Nothing joins the graph when one filter is missing. filter and both of its pins stay
        // null, so a caller can test filter, and Connect answers E_NOINTERFACE.
        if (!each)
            return;
    }
    if (filters.empty())
        return;
    filter = filters.front();
    graph.Add(sourceFilter.Get(), L"source");
    for (size_t i = 0; i < filters.size(); ++i)
        graph.Add(filters[i].Get(), (L"filter " + std::to_wstring(i)).c_str());
    graph.Add(sinkFilter.Get(), L"sink");
    filterIn = PinOf(filter.Get(), PINDIR_INPUT);
    filterOut = PinOf(filter.Get(), PINDIR_OUTPUT);
}

HRESULT StressChain::Connect()
{
    if (!filterIn || !filterOut)
        return E_NOINTERFACE;
    ComPtr<IPin> upstream = source->Pin();
    for (const ComPtr<IBaseFilter>& each : filters)
    {
        const ComPtr<IPin> in = PinOf(each.Get(), PINDIR_INPUT);
        const ComPtr<IPin> out = PinOf(each.Get(), PINDIR_OUTPUT);
        if (!in || !out)
            return E_NOINTERFACE;
        const HRESULT hr = graph.Connect(upstream.Get(), in.Get());
        if (FAILED(hr))
            return hr;
        // The output just passed becomes the start of the next link. With two filters the links
        // are source to filter 0, filter 0 to filter 1, and, after the loop, filter 1 to sink.
        upstream = out;
    }
    return graph.Connect(upstream.Get(), sink->Pin());
}

HRESULT DeliverSample(CTestSourcePin* pin, const std::vector<BYTE>& bytes, bool discontinuity, AM_MEDIA_TYPE* type)
{
    Microsoft::WRL::ComPtr<IMediaSample> sample;
    HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* buffer = nullptr;
    hr = sample->GetPointer(&buffer);
    if (FAILED(hr))
        return hr;
    // Checked before the copy, so an oversized input never reaches the buffer: 8193 bytes for a
    // buffer of 8192 are refused and nothing is sent.
    if (LONG(bytes.size()) > sample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    sample->SetActualDataLength(LONG(bytes.size()));
    sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    if (type != nullptr)
    {
        hr = sample->SetMediaType(type);
        if (FAILED(hr))
            return hr;
    }
    return pin->Deliver(sample.Get());
}

std::string CompareMarks(const std::vector<ReceivedSample>& received, const Stream& stream)
{
    std::ostringstream out;
    if (received.size() != stream.marks.size())
    {
        out << received.size() << " samples received, " << stream.marks.size() << " sent";
        return out.str();
    }
    for (size_t i = 0; i < received.size(); ++i)
    {
        // The script is read with the same index as the marks, so it needs an item for each of
        // them.
        const TestScriptItem& item = stream.script[i];
        if (received[i].data != stream.marks[i])
            out << "sample " << i << ": wrong marks";
        else if (received[i].start != item.start)
            out << "sample " << i << ": start " << received[i].start << ", sent " << item.start;
        else if (item.discontinuity != ((received[i].sampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0))
            out << "sample " << i << ": discontinuity flag lost or added";
        // Text in the stream means this sample differed. Marks are checked before start time and
        // start time before the flag, so one sample gives at most one message and later samples
        // are not looked at.
        if (out.tellp() > 0)
            return out.str();
    }
    return {};
}
