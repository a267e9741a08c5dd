#pragma once
// What the property page shows of a filter, read in one go off the page's
// window thread (the reads take the filter's lock), and the calls the page
// makes to change it. Plain values only: the window thread turns them into
// texts.

#include <windows.h>
#include <strmif.h>

#include <optional>
#include <string>
#include <vector>

#include "velomediatype.h"

namespace Velotra::PropertyPage
{

// The connection's media type in the parts the page names (a type of no
// family: Family::None, nothing else read).
struct MediaTypeFacts
{
    MediaType::Family family = MediaType::Family::None;
    WORD formatTag = 0;
    WORD bitsPerSample = 0;
    WORD channels = 0;
    WORD blockAlign = 0;
    std::optional<double> samplesPerSec; // absent where the block does not carry it
    bool floatValues = false;            // audio of IEEE floating-point values
};

struct PinFacts
{
    std::wstring name;
    PIN_DIRECTION direction = PINDIR_INPUT;
    bool connected = false;
    std::wstring peerFilter;
    std::wstring peerPin;
    MediaTypeFacts type;    // when connected
    bool framework = false; // answers IVqxPin; the settings below are read
    BOOL streamEnabled = FALSE;
    ULONG demand = 0;
    bool hasDescription = false;
    std::optional<double> scale; // the description's first scale slot
};

// The capture source's device: as chosen ("" the default endpoint) and the
// endpoint that choice names now (empty where none is active).
struct CaptureDeviceFacts
{
    std::wstring choice;
    std::wstring name;
    std::wstring id;
    bool isDefault = false;
};

struct FilterSnapshot
{
    bool full = false; // false: only the state was read
    std::optional<FILTER_STATE> state;
    std::wstring name;
    std::vector<PinFacts> pins;
    std::optional<ULONG> channel;                    // the signal adapter's channel
    std::optional<CaptureDeviceFacts> captureDevice; // the capture source's device
};

// Reads the state (GetState, no lock) and, when full, everything else.
FilterSnapshot ReadFilter(IBaseFilter* filter, bool full);

// Sets the first input pin's stream-enabled flag through IVqxPin, which
// passes it on as the framework does. E_NOINTERFACE without such a pin.
HRESULT SetInputStreamEnabled(IBaseFilter* filter, BOOL enabled);

// Sets the signal adapter's channel (IVqxSignalAdapter::SetChannel, which
// takes the filter lock): its answer, E_NOINTERFACE for another filter.
HRESULT SetAdapterChannel(IBaseFilter* filter, ULONG channel);

// The channels of the first connected input, as its type says (0 read as 1).
std::optional<WORD> InputChannels(const FilterSnapshot& snapshot);

} // namespace Velotra::PropertyPage
