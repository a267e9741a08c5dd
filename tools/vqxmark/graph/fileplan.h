#pragma once
// How one channel of a file reaches the change detection: straight from the
// tool's source when the filter takes the channel's values as they are, else
// the file's whole frames through the "Velotra Signal Adapter", which takes
// the channel out and maps its values; or the adapter's refusal, which names
// the format. The tool maps and takes apart nothing itself.

#include "input/signalformat.h"
#include "signalmapping.h"

#include <string>

namespace Velotra::Mark
{

struct FilePlan
{
    std::wstring refusal;         // the format's refusal, empty when the file is marked
    bool viaAdapter = false;      // the source hands out whole frames to the adapter
    std::wstring format;          // the file's format as the adapter names it ("24-bit PCM")
    unsigned filterBits = 0;      // the width of the values the filter is given
    SignalMapping::Layout layout; // what the adapter makes of a frame
};

// The plan for the channel (0-based) of a file of that format.
FilePlan PlanFile(const SignalFormat& format, unsigned channel);

} // namespace Velotra::Mark
