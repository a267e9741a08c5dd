#pragma once
// The capture endpoints as "Velotra Audio Capture" lists them, and the one a
// user's DEVICE names: an index from the list, an endpoint id, or a part of
// a friendly name (ignoring case) that only one endpoint has.

#include <windows.h>

#include <string>
#include <vector>

#include "vqxinterfaces.h"

namespace Velotra::Mark
{
struct CaptureDevice
{
    std::wstring friendlyName;
    std::wstring id;
    bool isDefault = false;
    std::vector<BYTE> mixFormat; // WAVEFORMATEX with its extra bytes; empty when unknown
};

// Raises with the filter's error text when it cannot list them.
std::vector<CaptureDevice> ListCaptureDevices(IVqxAudioCapture& capture);
// The endpoint id for DEVICE (empty for the default). Raises naming DEVICE
// when nothing or more than one endpoint fits.
std::wstring ResolveCaptureDevice(const std::vector<CaptureDevice>& devices, const std::wstring& device);
// "44100 Hz, 1 channel, 32-bit float" for a mix format.
std::wstring DescribeMixFormat(const std::vector<BYTE>& format);
} // namespace Velotra::Mark
