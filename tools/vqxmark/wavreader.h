#pragma once
// A WAV file: its RIFF/WAVE chunks read by the chunk parser, then its whole
// frames in pieces (the signal adapter takes a channel out of them). Files that are no WAV file, lack a chunk, give a format no
// reader can take apart or end before their data does are refused with a
// text that says so and names the field.

#include "inputfile.h"
#include "signalreader.h"
#include "wavchunks.h"

namespace Velotra::Mark
{

class CVqxWavReader final : public CVqxSignalReader
{
public:
    // channel: 0-based, the one to be marked; raises when the file has no such channel.
    CVqxWavReader(const std::wstring& path, unsigned channel = 0);

    const SignalFormat& Format() const override { return m_format; }
    std::uint64_t DataBytes() const override { return m_dataBytes; }
    unsigned UnitBytes() const override;
    std::size_t Read(std::span<BYTE> buffer) override;
    void SelectValues(std::uint64_t first, std::uint64_t count) override;
    std::wstring Warning() const override { return m_warning; }

private:
    CVqxInputFile m_file;
    SignalFormat m_format;
    std::uint64_t m_dataOffset = 0;
    std::uint64_t m_dataBytes = 0;
    std::wstring m_warning;
    std::uint64_t m_remaining = 0;
};

// The tool's text for a failure of the chunk parser.
std::wstring WavFailureText(const WavChunks::ParseResult& result);

// The warning for a file whose data is taken to run to its end, or empty.
std::wstring WavLayoutWarning(const WavChunks::WavLayout& layout);

} // namespace Velotra::Mark
