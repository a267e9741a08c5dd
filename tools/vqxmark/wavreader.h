#pragma once
// A WAV file: its RIFF/WAVE chunks read by the chunk parser, then the values
// of one channel in pieces (taken out of the file's frames when it has
// several). Files that are no WAV file, lack a chunk, give a format no
// reader can take apart or end before their data does are refused with a
// text that says so and names the field.

#include "inputfile.h"
#include "signalreader.h"
#include "wavchunks.h"

#include <vector>

namespace Velotra::Mark
{

class CVqxWavReader final : public CVqxSignalReader
{
public:
    // channel: 0-based, raises when the file has no such channel; or
    // kAllChannels, whole frames.
    CVqxWavReader(const std::wstring& path, unsigned channel = 0);

    const SignalFormat& Format() const override { return m_format; }
    std::uint64_t DataBytes() const override { return m_dataBytes; }
    unsigned UnitBytes() const override;
    std::size_t Read(std::span<BYTE> buffer) override;
    void SelectValues(std::uint64_t first, std::uint64_t count) override;
    std::wstring Warning() const override { return m_warning; }

private:
    std::size_t ReadChannel(std::span<BYTE> buffer);

    CVqxInputFile m_file;
    SignalFormat m_format;
    unsigned m_channel;
    std::uint64_t m_dataOffset = 0;
    std::uint64_t m_dataBytes = 0;
    std::wstring m_warning;
    std::uint64_t m_remaining = 0;
    std::vector<BYTE> m_frames; // several channels: frames read, then taken apart
};

// The tool's text for a failure of the chunk parser.
std::wstring WavFailureText(const WavChunks::ParseResult& result);

// The warning for a file whose data is taken to run to its end, or empty.
std::wstring WavLayoutWarning(const WavChunks::WavLayout& layout);

} // namespace Velotra::Mark
