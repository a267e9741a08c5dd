#pragma once
// A WAV file read through the platform's multimedia file functions: the
// RIFF/WAVE structure with its fmt and data chunks, and then the data in
// pieces. Files that are no WAV file, lack a chunk or end before their data
// does are refused with a text that says so.

#include "inputfile.h"
#include "signalreader.h"

#include <windows.h>
#include <mmsystem.h>

namespace Velotra::Mark
{

class CVqxWavReader final : public CVqxSignalReader
{
public:
    explicit CVqxWavReader(const std::wstring& path);
    ~CVqxWavReader() override;

    const SignalFormat& Format() const override { return m_format; }
    std::uint64_t DataBytes() const override { return m_dataBytes; }
    std::size_t Read(std::span<BYTE> buffer) override;

private:
    void ReadFormatChunk(MMCKINFO& riff);
    void FindDataChunk(MMCKINFO& riff);

    CVqxInputFile m_file;
    HMMIO m_mmio = nullptr;
    SignalFormat m_format;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_remaining = 0;
};

} // namespace Velotra::Mark
