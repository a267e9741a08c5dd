#pragma once
// A seeded corpus of broken and odd WAV files, each with what a correct
// reader must make of it: the values of every channel, a refusal, or (for
// bytes mutated at random) either. Plain C++: the tool's corpus test and
// the native sanitizer run of the chunk parser share it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VqxMarkTest
{

enum class Parse
{
    Ok,      // a well-formed file: its format and its data are read
    Refused, // the reader must refuse it
    Either,  // mutated at random: anything but a crash, a hang or a wrong read
};

struct CorpusFile
{
    std::string name; // what it tries, usable in a file name
    std::vector<std::uint8_t> bytes;
    Parse parse = Parse::Refused;
    // Parse::Ok: whether the filter takes its values (one channel of them),
    // and the values of each channel in whole frames.
    bool filterTakes = false;
    unsigned valueBytes = 0;
    std::vector<std::vector<std::int64_t>> channels;
    // Parse::Ok: the header's sizes are placeholders, the data runs to the end.
    bool toEnd = false;
    // Parse::Ok: the data chunk does not end on a whole frame (a warning says so).
    bool partialFrame = false;
};

struct CorpusCounts
{
    std::size_t fieldOddities = 160; // random fmt field combinations
    std::size_t truncations = 40;    // cuts of well-formed files
    std::size_t randomFiles = 30;    // random bytes, with and without a RIFF header
    std::size_t mutations = 60;      // well-formed files with bytes flipped
};

// The same files for the same seed and counts, on every platform.
std::vector<CorpusFile> MakeWavCorpus(std::uint32_t seed, const CorpusCounts& counts = {});

} // namespace VqxMarkTest
