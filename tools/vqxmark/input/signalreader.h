#pragma once
// A signal file opened for streaming: its format and its whole frames (the
// values of a one-channel file; the signal adapter takes a channel out of
// several), read in pieces of the caller's size so that memory does not grow
// with the file.

#include "input/signalformat.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Velotra::Mark
{

class CVqxSignalReader
{
public:
    virtual ~CVqxSignalReader() = default;

    virtual const SignalFormat& Format() const = 0;
    // Bytes of the frames in the data (UnitBytes each); a partial frame at
    // the end of the file is not part of it.
    virtual std::uint64_t DataBytes() const = 0;
    // Bytes of one frame: every channel's value at one instant.
    virtual unsigned UnitBytes() const { return Format().ValueBytes(); }
    // Reads up to buffer.size() bytes of the frames, fewer only at their
    // end; 0 once everything is read. Raises when the file cannot be read.
    virtual std::size_t Read(std::span<BYTE> buffer) = 0;
    // Restricts what Read hands out to count values from value first on
    // (both within ValueCount), for a range of the file in a graph of its
    // own. Raises when the file cannot be positioned.
    virtual void SelectValues(std::uint64_t first, std::uint64_t count) = 0;
    // What a person should know about how the file was read (sizes taken
    // from the file's end, say), or empty.
    virtual std::wstring Warning() const { return {}; }

    // False for a stream whose header gives no sizes: it is read to its
    // end, and DataBytes counts what was read so far.
    virtual bool LengthKnown() const { return true; }

    // Instants: the marks the file gets.
    std::uint64_t ValueCount() const { return DataBytes() / UnitBytes(); }
};

struct RawInput
{
    unsigned bitsPerSample = 0;
    DWORD samplesPerSecond = 0;
};

// "3 bytes of a partial frame at the end left out" (unit: "frame", "value"):
// the bytes a reader leaves out after the last whole one.
std::wstring PartialEndText(std::uint64_t bytes, const wchar_t* unit);

// Raises "it has no channel N: ..." unless channel (0-based) is below channels.
void RaiseUnlessChannel(unsigned channel, unsigned channels);

} // namespace Velotra::Mark
