#pragma once
// The reader a signal file needs: the one place that knows every kind of
// reader, so that the readers themselves know only their common interface.

#include "input/signalreader.h"

#include <memory>
#include <string>

namespace Velotra::Mark
{

// A WAV file, or a raw file of signed little-endian values when raw is
// given; channel (0-based) is the one to be marked (raises when there is none).
std::unique_ptr<CVqxSignalReader> OpenSignalReader(const std::wstring& path, const RawInput* raw, unsigned channel = 0);

} // namespace Velotra::Mark
