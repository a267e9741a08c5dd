/*
 * Chooses the reader by whether raw parameters are given.
 */
#include "input/signalreaderfactory.h"

#include "input/rawreader.h"
#include "input/wavreader.h"

namespace Velotra::Mark
{

std::unique_ptr<CVqxSignalReader> OpenSignalReader(const std::wstring& path, const RawInput* raw, unsigned channel)
{
    if (raw == nullptr)
        return std::make_unique<CVqxWavReader>(path, channel);
    // A raw file has one channel, so anything but channel 0 raises before the file is opened.
    RaiseUnlessChannel(channel, 1);
    return std::make_unique<CVqxRawReader>(path, *raw);
}

} // namespace Velotra::Mark
