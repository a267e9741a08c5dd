#include "signalreader.h"

#include "rawreader.h"
#include "wavreader.h"

namespace Velotra::Mark
{

std::unique_ptr<CVqxSignalReader> OpenSignalReader(const std::wstring& path, const RawInput* raw)
{
    if (raw != nullptr)
        return std::make_unique<CVqxRawReader>(path, *raw);
    return std::make_unique<CVqxWavReader>(path);
}

} // namespace Velotra::Mark
