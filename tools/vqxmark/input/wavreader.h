#pragma once
// A WAV file: its RIFF/WAVE chunks read by the chunk parser, then its whole
// frames in pieces (the signal adapter takes a channel out of them). Files that are no WAV file, lack a chunk, give a format no
// reader can take apart or end before their data does are refused with a
// text that says so and names the field.

#include "input/inputfile.h"
#include "input/signalreader.h"
#include "input/wavchunks.h"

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
    bool LengthKnown() const override { return !m_toEnd; }

    // The smallest RIFF size taken from a stream as "not known" (sox writes 0x7FFFF024).
    static constexpr std::uint32_t kStreamedRiffSize = WavChunks::kStreamedRiffSize;

private:
    // Standard input: whether its sizes are placeholders, read to its end.
    void TakeStreamSizes(const WavChunks::WavLayout& layout);

    CVqxInputFile m_file;
    SignalFormat m_format;
    std::uint64_t m_dataOffset = 0;
    std::uint64_t m_dataBytes = 0;
    std::wstring m_warning;
    std::uint64_t m_remaining = 0;
    bool m_toEnd = false; // a stream read to its end: m_dataBytes counts what was read
};

// The tool's text for a failure of the chunk parser.
std::wstring WavFailureText(const WavChunks::ParseResult& result);

// The warning for a file whose data is taken to run to its end, or empty.
std::wstring WavLayoutWarning(const WavChunks::WavLayout& layout);

} // namespace Velotra::Mark
