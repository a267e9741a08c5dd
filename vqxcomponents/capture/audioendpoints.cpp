/*
 * Finds the active audio capture endpoints and opens one by id, by name or as the default.
 * ListEndpoints gathers the id, name, default mark and mix format of each endpoint, and
 * OpenEndpoint searches that same list, so whatever is listed can be chosen by its id. Most
 * failures raise, while a missing default or mix format leaves an empty value in the list. COM
 * must be initialised on the calling thread.
 */
#include "audioendpoints.h"

#include <audioclient.h>

#include "uniqueresource.h"
#include "diagnostics/veloraise.h"

using Microsoft::WRL::ComPtr;

namespace Velotra::Capture
{
namespace
{
// PKEY_Device_FriendlyName, which no import library of the toolchain defines.
constexpr PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                       14};

ComPtr<IMMDeviceEnumerator> Enumerator()
{
    ComPtr<IMMDeviceEnumerator> enumerator;
    VELO_THROW_IF_FAILED(
        CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)));
    return enumerator;
}

std::wstring IdOf(IMMDevice& device)
{
    UniqueTaskMemory<WCHAR> id;
    VELO_THROW_IF_FAILED(device.GetId(id.Put()));
    return id.Get();
}

std::wstring FriendlyNameOf(IMMDevice& device)
{
    ComPtr<IPropertyStore> store;
    VELO_THROW_IF_FAILED(device.OpenPropertyStore(STGM_READ, &store));
    UniquePropVariant name;
    VELO_THROW_IF_FAILED(store->GetValue(kFriendlyName, name.Put()));
    // A property that is absent or not a string gives an empty name, not a failure.
    return name.Get().vt == VT_LPWSTR && name.Get().pwszVal != nullptr ? name.Get().pwszVal : L"";
}

// The mix format, or nothing where the endpoint cannot say.
std::vector<BYTE> MixFormatOf(IMMDevice& device)
{
    ComPtr<IAudioClient> client;
    if (FAILED(device.Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, &client)))
        return {};
    UniqueTaskMemory<WAVEFORMATEX> format;
    if (FAILED(client->GetMixFormat(format.Put())) || !format)
        return {};
    const auto* bytes = reinterpret_cast<const BYTE*>(format.Get());
    // Extra bytes count only for tags other than PCM: 18 bytes for plain PCM, 18 + 22 = 40 for an
    // extensible format with cbSize 22. The block is copied out because the engine's memory is
    // released on return.
    const std::size_t size =
        sizeof(WAVEFORMATEX) + (format.Get()->wFormatTag == WAVE_FORMAT_PCM ? 0 : format.Get()->cbSize);
    return std::vector<BYTE>(bytes, bytes + size);
}

// Empty when no default can be had. ListEndpoints then marks no endpoint as default and still
// returns the others.
std::wstring DefaultId(IMMDeviceEnumerator& enumerator)
{
    ComPtr<IMMDevice> device;
    if (FAILED(enumerator.GetDefaultAudioEndpoint(eCapture, eConsole, &device)))
        return {};
    return IdOf(*device.Get());
}
} // namespace

// An endpoint whose id or name cannot be read raises and ends the whole listing; one without a mix
// format is kept with an empty block.
std::vector<Endpoint> ListEndpoints()
{
    ComPtr<IMMDeviceEnumerator> enumerator = Enumerator();
    ComPtr<IMMDeviceCollection> collection;
    VELO_THROW_IF_FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &collection));
    UINT count = 0;
    VELO_THROW_IF_FAILED(collection->GetCount(&count));
    const std::wstring defaultId = DefaultId(*enumerator.Get());
    std::vector<Endpoint> endpoints;
    for (UINT i = 0; i < count; ++i)
    {
        ComPtr<IMMDevice> device;
        VELO_THROW_IF_FAILED(collection->Item(i, &device));
        Endpoint endpoint;
        endpoint.id = IdOf(*device.Get());
        endpoint.friendlyName = FriendlyNameOf(*device.Get());
        endpoint.isDefault = endpoint.id == defaultId;
        endpoint.mixFormat = MixFormatOf(*device.Get());
        endpoints.push_back(std::move(endpoint));
    }
    return endpoints;
}

// Returns an open device with its id and name, or raises.
ChosenDevice OpenEndpoint(const std::wstring& choice)
{
    ComPtr<IMMDeviceEnumerator> enumerator = Enumerator();
    ChosenDevice chosen;
    if (choice.empty())
    {
        const HRESULT hr = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &chosen.device);
        // Having no device at all is an ordinary state, so it gets its own text; other errors go
        // through the general check.
        if (hr == E_NOTFOUND)
            VELO_THROW(L"There is no default capture endpoint: no capture device is active.");
        VELO_THROW_IF_FAILED(hr);
    }
    else
    {
        for (const Endpoint& endpoint : ListEndpoints())
        {
            // The id must match exactly, the name in any letter case. If two endpoints share a
            // name, the first in the list wins, so only the id tells them apart.
            if (endpoint.id == choice ||
                CompareStringOrdinal(endpoint.friendlyName.c_str(), -1, choice.c_str(), -1, TRUE) == CSTR_EQUAL)
            {
                // The list holds ids and not devices, so the device is fetched anew; this raises
                // if that fails.
                VELO_THROW_IF_FAILED(enumerator->GetDevice(endpoint.id.c_str(), &chosen.device));
                break;
            }
        }
        if (!chosen.device)
            VELO_THROW_ARGS(L"No active capture endpoint has the id or the name \"%1\".", choice);
    }
    // Read from the opened device, so the result names the real endpoint even when the choice was
    // empty or a name in another letter case.
    chosen.id = IdOf(*chosen.device.Get());
    chosen.friendlyName = FriendlyNameOf(*chosen.device.Get());
    return chosen;
}

// Puts a choice into words for messages, treating an empty one as the default just as OpenEndpoint
// does.
std::wstring DescribeChoice(const std::wstring& choice)
{
    return choice.empty() ? std::wstring(L"the default capture endpoint") : L"\"" + choice + L"\"";
}
} // namespace Velotra::Capture
