#pragma once
// A WAV file another program wrote, read back by the tests on their own
// (not through the tool's reader): its format fields and its data, for
// references computed on the stored values. Plain C++ over bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace VqxMarkTest
{

struct RecordingFile
{
    std::uint16_t tag = 0; // an extensible file's sub-format
    bool extensible = false;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    std::vector<std::uint8_t> data; // the data chunk's bytes
};

// False when the bytes hold no fmt or data chunk.
bool ReadRecordingFile(const std::vector<std::uint8_t>& bytes, RecordingFile& file);

// The values of one channel (0-based) as they are stored, widened without
// a sign: one value equals another exactly when its bits do.
std::vector<std::int64_t> StoredChannelValues(const RecordingFile& file, unsigned channel);

} // namespace VqxMarkTest
