#pragma once
// The active capture endpoints as the platform's device enumerator lists
// them, and the one a choice names: an endpoint id exactly, else a friendly
// name (whole, ignoring case), the default endpoint for an empty choice.
// Raises (CVeloException) when the enumerator fails or nothing matches.

#include <windows.h>
#include <mmdeviceapi.h>

#include <string>
#include <vector>

#include <wrl/client.h>

namespace Velotra::Capture
{
struct Endpoint
{
    std::wstring friendlyName;
    std::wstring id;
    bool isDefault = false;
    std::vector<BYTE> mixFormat; // the WAVEFORMATEX block, cbSize bytes included; empty when unknown
};

std::vector<Endpoint> ListEndpoints();

// The device the choice names, with its id and friendly name.
struct ChosenDevice
{
    Microsoft::WRL::ComPtr<IMMDevice> device;
    std::wstring id;
    std::wstring friendlyName;
};
ChosenDevice OpenEndpoint(const std::wstring& choice);

// "NAME" for a choice, "the default capture endpoint" for none: for texts.
std::wstring DescribeChoice(const std::wstring& choice);
} // namespace Velotra::Capture
