/*
 * Reads a DirectShow filter through its COM interfaces into plain values, and carries two settings
 * back to it. ReadFilter asks for the state first and, for a full snapshot, goes on to the name,
 * each pin through ReadPin, and the adapter and capture interfaces if the filter has them. A read
 * that fails is not reported: its field keeps the default or stays empty, so a snapshot may be
 * partial. The two setters return an HRESULT instead.
 */
#include "pagesnapshot.h"

#include <dshow.h>

#include <algorithm>

#include "adopt.h"
#include "firstpin.h"
#include "uniqueresource.h"
#include "mediatype.h"
#include "velomediatype.h"
#include "vqxinterfaces.h"

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace Velotra::PropertyPage
{
namespace
{

std::wstring FilterName(IBaseFilter* filter)
{
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return {};
    // QueryFilterInfo hands out a counted reference to the graph, which the caller must release;
    // holding it in a ComPtr does that, though the graph itself is not used.
    const ComPtr<IFilterGraph> graph = Adopt(info.pGraph);
    return info.achName;
}

// The family must be the one ReadFormatFields gave for this same mt, because it alone decides
// which structure pbFormat is read as.
std::optional<double> SamplesPerSec(const AM_MEDIA_TYPE& mt, MediaType::Family family)
{
    // The family check has already made sure the block holds these fields.
    switch (family)
    {
    case MediaType::Family::Audio:
        return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec;
    case MediaType::Family::Signal:
        return reinterpret_cast<const VQXSIGNALFORMAT*>(mt.pbFormat)->nSamplesPerSec;
    case MediaType::Family::Signal2:
        return reinterpret_cast<const VQXSIGNALFORMAT2*>(mt.pbFormat)->dSamplesPerSec;
    default:
        return std::nullopt; // the extended block keeps its rate among the components' bytes
    }
}

MediaTypeFacts DescribeMediaType(const AM_MEDIA_TYPE& mt)
{
    const MediaType::FormatFields fields = MediaType::ReadFormatFields(mt);
    MediaTypeFacts facts;
    facts.family = fields.family;
    // Leaves the remaining facts at zero, since there are no known fields to copy.
    if (fields.family == MediaType::Family::None)
        return facts;
    facts.formatTag = fields.formatTag;
    facts.bitsPerSample = fields.bitsPerSample;
    facts.channels = fields.channels;
    facts.blockAlign = fields.blockAlign;
    facts.samplesPerSec = SamplesPerSec(mt, fields.family);
    // A capture endpoint's mix format is mostly float, by its tag or as the
    // sub-format of an extensible block (which the subtype carries).
    GUID floatSubtype = MEDIASUBTYPE_PCM;
    // The subtypes of wave formats differ only in Data1, which holds the format tag, so putting
    // the float tag into the PCM subtype gives the float one.
    floatSubtype.Data1 = WAVE_FORMAT_IEEE_FLOAT;
    facts.floatValues = fields.family == MediaType::Family::Audio &&
                        (fields.formatTag == WAVE_FORMAT_IEEE_FLOAT || mt.subtype == floatSubtype);
    return facts;
}

PinFacts ReadPin(IPin* pin)
{
    PinFacts facts;
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info)))
    {
        // QueryPinInfo also returns a counted reference, here to the owning filter, held only to
        // be released.
        const ComPtr<IBaseFilter> owner = Adopt(info.pFilter);
        facts.name = info.achName;
        facts.direction = info.dir;
    }
    ComPtr<IPin> peer;
    // An unconnected pin makes ConnectedTo fail, which leaves connected false and the type at
    // Family::None.
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer)
    {
        facts.connected = true;
        PIN_INFO peerInfo{};
        if (SUCCEEDED(peer->QueryPinInfo(&peerInfo)))
        {
            const ComPtr<IBaseFilter> peerFilter = Adopt(peerInfo.pFilter);
            facts.peerPin = peerInfo.achName;
            if (peerFilter)
                facts.peerFilter = FilterName(peerFilter.Get());
        }
        CMediaType mt;
        // The numbers are copied out, so nothing in facts points into the format block mt holds.
        if (pin->ConnectionMediaType(&mt) == S_OK)
            facts.type = DescribeMediaType(mt);
    }
    ComPtr<IVqxPin> vqx;
    // Having this interface is what marks a framework pin. For others the settings keep defaults
    // that mean nothing, and CPageTexts shows a notice in their place.
    if (SUCCEEDED(pin->QueryInterface(IID_IVqxPin, reinterpret_cast<void**>(vqx.GetAddressOf()))))
    {
        facts.framework = true;
        vqx->GetStreamEnabled(&facts.streamEnabled);
        vqx->GetDemand(&facts.demand);
        ComPtr<IVqxStreamDescription> description;
        if (SUCCEEDED(vqx->GetStreamDescription(&description)) && description)
        {
            facts.hasDescription = true;
            // Kept apart from hasDescription: a description whose scale cannot be read still
            // counts as present, with scale left empty.
            double scale = 0;
            if (SUCCEEDED(description->GetScale1(&scale)))
                facts.scale = scale;
        }
    }
    return facts;
}

// The endpoint the capture source's choice names: the default one for "",
// else the one with that id or that name.
CaptureDeviceFacts ReadCaptureDevice(IVqxAudioCapture& capture)
{
    CaptureDeviceFacts facts;
    UniqueBstr choice;
    if (SUCCEEDED(capture.GetDevice(choice.Put())))
        facts.choice = TextOf(choice);
    ULONG count = 0;
    // The choice is kept without a name, which CaptureDevice words as no endpoint found.
    if (FAILED(capture.GetEndpointCount(&count)))
        return facts;
    for (ULONG i = 0; i < count; ++i)
    {
        UniqueBstr name, id;
        BOOL isDefault = FALSE;
        // One endpoint that cannot be read does not end the search.
        if (FAILED(capture.GetEndpoint(i, name.Put(), id.Put(), &isDefault, nullptr)))
            continue;
        // An id must match exactly, a name regardless of case: "line in" finds "Line In". The
        // first match in the enumeration's order wins, and with no match the name stays empty.
        const bool named =
            facts.choice.empty()
                ? isDefault != FALSE
                : TextOf(id) == facts.choice ||
                      CompareStringOrdinal(TextOf(name).c_str(), -1, facts.choice.c_str(), -1, TRUE) == CSTR_EQUAL;
        if (named)
        {
            facts.name = TextOf(name);
            facts.id = TextOf(id);
            facts.isDefault = isDefault != FALSE;
            break;
        }
    }
    return facts;
}

} // namespace

FilterSnapshot ReadFilter(IBaseFilter* filter, bool full)
{
    FilterSnapshot snapshot;
    snapshot.full = full;
    FILTER_STATE state{};
    // A timeout of 0 returns at once. A filter still changing state answers with a success code,
    // so the state it is heading for is recorded.
    if (SUCCEEDED(filter->GetState(0, &state)))
        snapshot.state = state;
    if (!full)
        return snapshot;
    snapshot.name = FilterName(filter);
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins)
    {
        ComPtr<IPin> pin;
        // The previous pin is released before Next writes the new one. Anything but S_OK ends the
        // loop, including an enumerator that has gone out of date, and the pins read so far are
        // kept.
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
            snapshot.pins.push_back(ReadPin(pin.Get()));
    }
    ComPtr<IVqxSignalAdapter> adapter;
    ULONG channel = 0;
    // Both calls must succeed, since a channel that is present makes ShowSnapshot show its row.
    if (SUCCEEDED(filter->QueryInterface(IID_IVqxSignalAdapter, reinterpret_cast<void**>(adapter.GetAddressOf()))) &&
        SUCCEEDED(adapter->GetChannel(&channel)))
        snapshot.channel = channel;
    ComPtr<IVqxAudioCapture> capture;
    // The interface alone is enough here; if the reads behind it fail, the device row still
    // appears and says that no endpoint was found.
    if (SUCCEEDED(filter->QueryInterface(IID_IVqxAudioCapture, reinterpret_cast<void**>(capture.GetAddressOf()))))
        snapshot.captureDevice = ReadCaptureDevice(*capture.Get());
    return snapshot;
}

HRESULT SetInputStreamEnabled(IBaseFilter* filter, BOOL enabled)
{
    // The pin is looked up afresh, because a snapshot holds no interface pointers.
    const ComPtr<IPin> input = FirstPin(filter, PINDIR_INPUT);
    ComPtr<IVqxPin> vqx;
    if (!input || FAILED(input->QueryInterface(IID_IVqxPin, reinterpret_cast<void**>(vqx.GetAddressOf()))))
        return E_NOINTERFACE;
    return vqx->SetStreamEnabled(enabled);
}

HRESULT SetAdapterChannel(IBaseFilter* filter, ULONG channel)
{
    ComPtr<IVqxSignalAdapter> adapter;
    if (FAILED(filter->QueryInterface(IID_IVqxSignalAdapter, reinterpret_cast<void**>(adapter.GetAddressOf()))))
        return E_NOINTERFACE;
    return adapter->SetChannel(channel);
}

std::optional<WORD> InputChannels(const FilterSnapshot& snapshot)
{
    for (const PinFacts& pin : snapshot.pins)
    {
        // An input whose type has no family is passed over in favour of a later one. A channel
        // count of 0 comes back as 1, and no suitable input as an empty result.
        if (pin.direction == PINDIR_INPUT && pin.connected && pin.type.family != MediaType::Family::None)
            return std::max<WORD>(pin.type.channels, 1);
    }
    return std::nullopt;
}

} // namespace Velotra::PropertyPage
