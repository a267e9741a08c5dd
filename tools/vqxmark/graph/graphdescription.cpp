/*
 * Lists a filter graph's connections as text by walking it downstream. DescribeGraph finds the
 * filters that no connected input feeds, and Follow goes from each through its connected outputs,
 * adding one line per connection before it descends into the next filter. The small helpers turn a
 * failed query into a placeholder or an empty list, so one unreadable pin does not stop the walk.
 * The DirectShow queries used here hand out references and memory that must be released by hand
 * where no ComPtr holds them.
 */
#include "graph/graphdescription.h"

#include "velomediatype.h"

#include "text/velotext.h"

#include <mmreg.h>
#include <uuids.h>
#include <wrl/client.h>

#include <vector>

using Microsoft::WRL::ComPtr;

namespace Velotra::Mark
{
namespace
{

std::wstring GuidText(const GUID& guid)
{
    // A GUID in braces takes 38 characters and the terminating null, so 40 are enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring FamilyText(MediaType::Family family)
{
    switch (family)
    {
    case MediaType::Family::Audio:
        return L"audio";
    case MediaType::Family::Signal:
        return L"signal";
    case MediaType::Family::Signal2:
        return L"signal 2";
    case MediaType::Family::SignalEx:
        return L"signal ex";
    case MediaType::Family::None:
        break;
    }
    return L"";
}

std::wstring TypeText(const AM_MEDIA_TYPE& mt)
{
    const MediaType::Family family = MediaType::GetFamily(mt);
    // A type of no known family is shown by its raw GUIDs and the size of its format block.
    if (family == MediaType::Family::None)
        return L"major " + GuidText(mt.majortype) + L", subtype " + GuidText(mt.subtype) + L", format " +
               GuidText(mt.formattype) + L" of " + std::to_wstring(mt.cbFormat) + L" bytes";
    std::wstring text = FamilyText(family);
    // The block is read as WAVEFORMATEX only when it holds the whole 18-byte structure; a 16-byte
    // block goes to the general readers below.
    if (mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat != nullptr && mt.cbFormat >= sizeof(WAVEFORMATEX))
    {
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        return text + Text::FormatString(
                          L", tag 0x%04X, %u channel(s), %u bits, %lu Hz, block %u, %lu bytes/s",
                          static_cast<unsigned>(wave->wFormatTag), static_cast<unsigned>(wave->nChannels),
                          static_cast<unsigned>(wave->wBitsPerSample), static_cast<unsigned long>(wave->nSamplesPerSec),
                          static_cast<unsigned>(wave->nBlockAlign), static_cast<unsigned long>(wave->nAvgBytesPerSec));
    }
    // An exception from these readers ends here, so the family is still shown and the walk goes
    // on.
    try
    {
        return text + Text::FormatString(L", tag 0x%04X, %u channel(s), %u bits, block %u",
                                         static_cast<unsigned>(MediaType::GetFormatTag(mt)),
                                         static_cast<unsigned>(MediaType::GetChannels(mt)),
                                         static_cast<unsigned>(MediaType::GetBitsPerSample(mt)),
                                         static_cast<unsigned>(MediaType::GetBlockAlign(mt)));
    }
    catch (...)
    {
        return text + L", format block unreadable";
    }
}

// Gives "filter.pin", with "?" for a filter name that cannot be read, or "?" alone when the pin
// itself does not answer.
std::wstring Name(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return L"?";
    std::wstring filter = L"?";
    if (info.pFilter != nullptr)
    {
        FILTER_INFO filterInfo{};
        if (SUCCEEDED(info.pFilter->QueryFilterInfo(&filterInfo)))
        {
            filter = filterInfo.achName;
            // QueryFilterInfo adds a reference to the graph, which would keep it alive if not
            // released; QueryPinInfo does the same for the filter below.
            if (filterInfo.pGraph != nullptr)
                filterInfo.pGraph->Release();
        }
        info.pFilter->Release();
    }
    return filter + L"." + info.achName;
}

// The allocator is asked of the input pin, since IMemInputPin is the interface that gives it.
std::wstring AllocatorText(IPin* input)
{
    ComPtr<IMemInputPin> memInput;
    ComPtr<IMemAllocator> allocator;
    ALLOCATOR_PROPERTIES properties{};
    if (FAILED(input->QueryInterface(IID_PPV_ARGS(&memInput))) || FAILED(memInput->GetAllocator(&allocator)) ||
        FAILED(allocator->GetProperties(&properties)))
        return L"allocator unknown";
    return Text::FormatString(L"buffers %ld x %ld bytes (align %ld, prefix %ld)", properties.cBuffers,
                              properties.cbBuffer, properties.cbAlign, properties.cbPrefix);
}

std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION direction)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pinEnum;
    if (FAILED(filter->EnumPins(&pinEnum)))
        return pins;
    ComPtr<IPin> pin;
    // The previous pin is released before the pointer is overwritten; the copies in the vector
    // hold their own references.
    while (pinEnum->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction)
            pins.push_back(pin);
    }
    return pins;
}

void Follow(IBaseFilter* filter, std::wstring& text, unsigned depth)
{
    // Bounds the recursion, so that a graph whose connections form a loop still ends.
    if (depth > 32)
        return;
    for (const ComPtr<IPin>& output : Pins(filter, PINDIR_OUTPUT))
    {
        ComPtr<IPin> input;
        // An output that is not connected has no line to add.
        if (FAILED(output->ConnectedTo(&input)))
            continue;
        AM_MEDIA_TYPE mt{};
        std::wstring type = L"type unknown";
        if (SUCCEEDED(output->ConnectionMediaType(&mt)))
        {
            type = TypeText(mt);
            // ConnectionMediaType fills in a copy whose format block and pUnk belong to the
            // caller, so both are freed once the text is made.
            CoTaskMemFree(mt.pbFormat);
            if (mt.pUnk != nullptr)
                mt.pUnk->Release();
        }
        text += L"  " + Name(output.Get()) + L" -> " + Name(input.Get()) + L": " + type + L"; " +
                AllocatorText(input.Get()) + L"\n";
        PIN_INFO info{};
        if (SUCCEEDED(input->QueryPinInfo(&info)) && info.pFilter != nullptr)
        {
            // The reference from QueryPinInfo keeps the filter alive during the descent and is
            // dropped after it.
            Follow(info.pFilter, text, depth + 1);
            info.pFilter->Release();
        }
    }
}

} // namespace

std::wstring DescribeGraph(IFilterGraph* graph)
{
    std::wstring text;
    ComPtr<IEnumFilters> filters;
    if (graph == nullptr || FAILED(graph->EnumFilters(&filters)))
        return L"  (the graph's filters cannot be listed)\n";
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        bool fed = false;
        for (const ComPtr<IPin>& input : Pins(filter.Get(), PINDIR_INPUT))
        {
            ComPtr<IPin> upstream;
            fed = fed || SUCCEEDED(input->ConnectedTo(&upstream));
        }
        // Starting only at unfed filters keeps a chain from being listed again from its middle:
        // for A to B to C, only A starts a walk. A filter with no connections also starts one but
        // adds no line.
        if (!fed)
            Follow(filter.Get(), text, 0);
    }
    return text;
}

} // namespace Velotra::Mark
