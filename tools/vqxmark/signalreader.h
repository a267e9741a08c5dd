#pragma once
// A signal file opened for streaming: its format and its values, read in
// pieces of the caller's size so that memory does not grow with the file.

#include "signalformat.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Velotra::Mark
{

class CVqxSignalReader
{
public:
    virtual ~CVqxSignalReader() = default;

    virtual const SignalFormat& Format() const = 0;
    // Bytes of whole frames (block alignment) in the data; a partial frame
    // at the end of the file is not part of it.
    virtual std::uint64_t DataBytes() const = 0;
    // Reads up to buffer.size() bytes of the data, fewer only at its end;
    // 0 once everything is read. Raises when the file cannot be read.
    virtual std::size_t Read(std::span<BYTE> buffer) = 0;

    std::uint64_t ValueCount() const { return DataBytes() / Format().ValueBytes(); }
};

struct RawInput
{
    unsigned bitsPerSample = 0;
    DWORD samplesPerSecond = 0;
};

// A WAV file, or a raw file of signed little-endian values when raw is given.
std::unique_ptr<CVqxSignalReader> OpenSignalReader(const std::wstring& path, const RawInput* raw);

} // namespace Velotra::Mark
