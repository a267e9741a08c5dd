#include "live/capturedevices.h"

#include "diagnostics/veloraise.h"
#include "uniqueresource.h"

#include <cwctype>

namespace Velotra::Mark
{
namespace
{
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}
} // namespace

std::vector<CaptureDevice> ListCaptureDevices(IVqxAudioCapture& capture)
{
    ULONG count = 0;
    VELO_THROW_IF_FAILED(capture.GetEndpointCount(&count));
    std::vector<CaptureDevice> devices;
    for (ULONG i = 0; i < count; ++i)
    {
        UniqueBstr name, id;
        BOOL isDefault = FALSE;
        UniqueTaskMemory<WAVEFORMATEX> mix;
        VELO_THROW_IF_FAILED(capture.GetEndpoint(i, name.Put(), id.Put(), &isDefault, mix.Put()));
        CaptureDevice device{TextOf(name), TextOf(id), isDefault != FALSE, {}};
        if (mix)
        {
            const auto* bytes = reinterpret_cast<const BYTE*>(mix.Get());
            const std::size_t extra = mix.Get()->wFormatTag == WAVE_FORMAT_PCM ? 0 : mix.Get()->cbSize;
            device.mixFormat.assign(bytes, bytes + sizeof(WAVEFORMATEX) + extra);
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

std::wstring ResolveCaptureDevice(const std::vector<CaptureDevice>& devices, const std::wstring& device)
{
    if (device.empty())
        return {};
    if (device.find_first_not_of(L"0123456789") == std::wstring::npos && device.size() < 6)
    {
        const std::size_t index = std::stoul(device);
        if (index >= devices.size())
            VELO_THROW_ARGS(L"capture device %1: there are %2 (vqxmark --list-devices lists them)", device,
                            std::to_wstring(devices.size()));
        return devices[index].id;
    }
    for (const CaptureDevice& candidate : devices)
        if (candidate.id == device)
            return candidate.id;
    const std::wstring part = Lower(device);
    const CaptureDevice* found = nullptr;
    for (const CaptureDevice& candidate : devices)
    {
        if (Lower(candidate.friendlyName).find(part) == std::wstring::npos)
            continue;
        if (found != nullptr)
            VELO_THROW_ARGS(L"capture device \"%1\": both \"%2\" and \"%3\" have it in their names; give more of "
                            L"the name, the index or the id",
                            device, found->friendlyName, candidate.friendlyName);
        found = &candidate;
    }
    if (found == nullptr)
        VELO_THROW_ARGS(L"capture device \"%1\": no active capture endpoint has this index, id or name "
                        L"(vqxmark --list-devices lists them)",
                        device);
    return found->id;
}

std::wstring DescribeMixFormat(const std::vector<BYTE>& format)
{
    if (format.size() < sizeof(WAVEFORMATEX))
        return L"format unknown";
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    bool isFloat = wave->wFormatTag == 3;
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.size() >= sizeof(WAVEFORMATEXTENSIBLE))
        isFloat = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format.data())->SubFormat.Data1 == 3;
    return std::to_wstring(wave->nSamplesPerSec) + L" Hz, " + std::to_wstring(wave->nChannels) +
           (wave->nChannels == 1 ? L" channel, " : L" channels, ") + std::to_wstring(wave->wBitsPerSample) +
           (isFloat ? L"-bit float" : L"-bit PCM");
}
} // namespace Velotra::Mark
