/*
 * Picks the reader by whether a raw description is given, and hands it out only once the requested
 * channel is known to exist.
 */
#include "signalreader.h"

#include "rawreader.h"
#include "wavreader.h"

#include "diagnostics/veloraise.h"

namespace Velotra::Mark
{

std::unique_ptr<CVqxSignalReader> OpenSignalReader(const std::wstring& path, const RawInput* raw, unsigned channel)
{
    std::unique_ptr<CVqxSignalReader> reader;
    if (raw != nullptr)
        reader = std::make_unique<CVqxRawReader>(path, *raw);
    else
        reader = std::make_unique<CVqxWavReader>(path, channel);
    const unsigned channels = reader->Format().channels;
    // channel counts from 0, the text from 1: asking a mono file for 1 reports channel 2.
    if (channel >= channels)
        VELO_THROW_ARGS(L"it has no channel %1: it has %2", std::to_wstring(channel + 1),
                        channels == 1 ? std::wstring(L"one channel only") : std::to_wstring(channels) + L" channels");
    return reader;
}

} // namespace Velotra::Mark
