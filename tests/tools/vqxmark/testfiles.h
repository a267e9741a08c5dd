#pragma once
// Files for the tool's tests: a scratch folder per test, and WAV files laid
// out byte by byte here (not through the tool's own writer), so that a fault
// in the tool's reading is not mirrored by its writing.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VqxMarkTest
{

// A fresh folder under the temporary folder, removed with its files.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

struct WavLayout
{
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 1000;
    std::uint16_t bits = 16;
    std::uint16_t blockAlign = 0;       // 0: channels * bits / 8
    std::uint32_t fmtSize = 16;         // bytes of the fmt chunk (extensible: 16 stands for 40)
    bool extensible = false;            // WAVE_FORMAT_EXTENSIBLE with tag as the sub-format
    std::uint16_t validBits = 0;        // extensible: 0 = bits
    std::uint32_t rateBytes = 0;        // the average bytes per second; 0: rate * block alignment
    bool dataBeforeFormat = false;
    bool listChunk = false;             // an unrelated chunk before the others
    std::int64_t declaredData = -1;     // the data chunk's size field; -1: the data's size
};

std::vector<std::uint8_t> WavBytes(const WavLayout& layout, const std::vector<std::uint8_t>& data);

void WriteBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::wstring& path);

// Little-endian bytes of the values at the width.
std::vector<std::uint8_t> ValueBytes(const std::vector<std::int32_t>& values, unsigned bytesPerValue);

} // namespace VqxMarkTest
