#pragma once
// WAV files laid out byte by byte (not through the tool's own writer), so
// that a fault in the tool's reading is not mirrored by its writing. Plain
// C++: the native sanitizer run builds it too.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VqxMarkTest
{

struct WavLayout
{
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 1000;
    std::uint16_t bits = 16;
    std::int32_t blockAlign = -1; // -1: channels * bits / 8
    std::uint32_t fmtSize = 16;   // bytes of the fmt chunk (extensible: 16 stands for 40)
    bool extensible = false;      // WAVE_FORMAT_EXTENSIBLE with tag as the sub-format
    std::uint16_t validBits = 0;  // extensible: 0 = bits
    std::uint32_t rateBytes = 0;  // the average bytes per second; 0: rate * block alignment
    bool dataBeforeFormat = false;
    bool listChunk = false;         // an unrelated chunk before the others
    std::int64_t declaredData = -1; // the data chunk's size field; -1: the data's size
};

// A RIFF/WAVE file with a LIST chunk (if asked), the fmt and the data chunk.
std::vector<std::uint8_t> WavBytes(const WavLayout& layout, const std::vector<std::uint8_t>& data);

// The content of the layout's fmt chunk.
std::vector<std::uint8_t> FormatChunk(const WavLayout& layout);

struct RiffChunk
{
    char id[5];
    std::vector<std::uint8_t> content;
    std::int64_t declared = -1; // the size field; -1: the content's size
    bool pad = true;            // an odd content is followed by a pad byte
};

// "RIFF", its size (-1: what follows), "WAVE" and the chunks in order.
std::vector<std::uint8_t> RiffBytes(const std::vector<RiffChunk>& chunks, std::int64_t riffSize = -1);

struct Ds64Fields
{
    std::uint64_t riffSize = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t sampleCount = 0;
    std::vector<std::pair<std::string, std::uint64_t>> table; // chunk id, 64-bit size
};

// The content of a ds64 chunk.
std::vector<std::uint8_t> Ds64Content(const Ds64Fields& fields);

// RiffBytes with the form "RF64" (or form) and a RIFF size field of all ones.
std::vector<std::uint8_t> Rf64Bytes(const std::vector<RiffChunk>& chunks, const char* form = "RF64");

// Little-endian bytes of the values at the width.
std::vector<std::uint8_t> ValueBytes(const std::vector<std::int32_t>& values, unsigned bytesPerValue);

} // namespace VqxMarkTest
