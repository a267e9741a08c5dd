/*
 * Holds the message text and the channel check that signal readers share.
 */
#include "input/signalreader.h"

#include "diagnostics/veloraise.h"

namespace Velotra::Mark
{

std::wstring PartialEndText(std::uint64_t bytes, const wchar_t* unit)
{
    return std::to_wstring(bytes) + (bytes == 1 ? L" byte" : L" bytes") + L" of a partial " + unit +
           L" at the end left out";
}

void RaiseUnlessChannel(unsigned channel, unsigned channels)
{
    // Channels count from 0 here but from 1 in the message: channel 2 of 2 is reported as channel
    // 3.
    if (channel >= channels)
        VELO_THROW_ARGS(L"it has no channel %1: it has %2", std::to_wstring(channel + 1),
                        channels == 1 ? std::wstring(L"one channel only") : std::to_wstring(channels) + L" channels");
}

} // namespace Velotra::Mark
