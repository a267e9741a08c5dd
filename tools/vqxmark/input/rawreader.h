#pragma once
// A raw file of signed little-endian values of one width, without a header;
// its format comes from the command line.

#include "input/inputfile.h"
#include "input/signalreader.h"

namespace Velotra::Mark
{

class CVqxRawReader final : public CVqxSignalReader
{
public:
    CVqxRawReader(const std::wstring& path, const RawInput& raw);

    const SignalFormat& Format() const override { return m_format; }
    std::uint64_t DataBytes() const override { return m_dataBytes; }
    std::size_t Read(std::span<BYTE> buffer) override;
    void SelectValues(std::uint64_t first, std::uint64_t count) override;
    bool LengthKnown() const override { return m_file.Seekable(); }
    // Bytes after the last whole value (of a stream: once read to its end).
    std::wstring Warning() const override;

private:
    CVqxInputFile m_file;
    SignalFormat m_format;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_remaining = 0;
    std::uint64_t m_tailBytes = 0; // after the last whole value, left out
};

} // namespace Velotra::Mark
