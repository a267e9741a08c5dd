#pragma once
// The RIFF/WAVE chunk structure of a WAV file (RF64 and BW64 included):
// finds the fmt and data chunks, reads the format and checks that it
// describes frames a reader can take apart. Plain C++ without Windows headers, so that it builds natively
// (sanitizer runs) as well as for the tool; the tool turns a failure into its
// own message.

#include "input/ds64chunk.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Velotra::Mark::WavChunks
{

// What a file may ask for: beyond these no recording of one signal goes.
inline constexpr std::uint16_t kMaxChannels = 64;
inline constexpr std::uint16_t kMaxBitsPerSample = 64;
// A fmt chunk holds at most a WAVEFORMATEX (18 bytes) and its 16-bit cbSize of extra bytes.
inline constexpr std::uint32_t kMaxFormatChunk = 18 + 0xFFFF;

// The RIFF size sox writes to a pipe, and more: a writer that streams.
inline constexpr std::uint32_t kStreamedRiffSize = 0x7FFFF000;

inline constexpr std::uint16_t kTagPcm = 1;
inline constexpr std::uint16_t kTagExtensible = 0xFFFE;

struct WavFormat
{
    std::uint16_t formatTag = 0; // the plain tag; for an extensible file the sub-format's
    bool extensible = false;     // the fmt chunk was WAVE_FORMAT_EXTENSIBLE
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t avgBytesPerSecond = 0; // as the file gives it (not used for reading)
    std::uint16_t blockAlign = 0;        // bytes of one frame: channels x container bytes
    std::uint16_t bitsPerSample = 0;     // bits of one value's container
    std::uint16_t validBits = 0;         // extensible: significant bits (0: not given)
};

struct WavLayout
{
    WavFormat format;
    std::uint64_t dataOffset = 0; // of the data chunk's content, from the start of the file
    std::uint64_t dataBytes = 0;  // bytes of whole frames in the data chunk
    bool rf64 = false;            // an RF64/BW64 file: sizes from its ds64 chunk
    // The header's sizes were placeholders (a recording streamed past 4 GiB
    // or never finalised): the data is taken to run to the end of the file.
    bool toEnd = false;
    std::uint64_t tailBytes = 0; // bytes of a partial frame at the end (of the chunk, or toEnd of the file), left out
    // toEnd of a file whose header was finalised (true RIFF and data sizes
    // that agree) but which was cut short: the bytes of its data it lacks.
    std::uint64_t missingBytes = 0;
};

enum class Problem
{
    None,
    TooShort,            // shorter than a RIFF/WAVE header
    NotRiffWave,         // no RIFF/WAVE header
    NoFormatChunk,       // value: the id of a chunk that runs past the end (0 if none)
    FormatChunkTooShort, // value: its size
    FormatChunkTooLarge, // value: its size, limit: kMaxFormatChunk
    FormatTruncated,     // the file ends inside the fmt chunk
    BadField,            // field, value, limit: see Failure
    NoDataChunk,         // value: as NoFormatChunk
    DataTruncated,       // value: declared bytes, limit: bytes the file holds
    NoDs64,              // an RF64 file whose first chunk is no ds64 chunk
    Ds64TooShort,        // value: its size, limit: kDs64FixedBytes
    Ds64Contradicts,     // field ("RIFF size", "data size"), value, limit: bytes the file holds for it
};

struct Failure
{
    Problem problem = Problem::None;
    // BadField: the fmt chunk's field and the value the file gives; limit:
    // "channels", "bits per sample": the most allowed; "valid bits per
    // sample": the bits per sample; "block alignment": the alignment the
    // channels and bits take; "sample rate": the fastest rate allowed;
    // "extensible format size", "extensible cbSize": the least allowed;
    // "sub-format": 0 (value: the GUID's first field). Ds64Contradicts:
    // the ds64 field, the size it gives, the bytes the file has for it.
    const char* field = nullptr;
    std::uint64_t value = 0;
    std::uint64_t limit = 0;
};

struct ParseResult
{
    Failure failure;  // problem None: layout is complete
    WavLayout layout; // as far as it was read (the format fields for a BadField)

    bool Ok() const { return failure.problem == Problem::None; }
};

// Reads up to size bytes at offset; fewer only at the end of the file. May
// throw; the exception passes through ParseWav untouched.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t size)>;

// Walks the chunks of a file of fileSize bytes (inside the RIFF size, if
// that is smaller): the first fmt and the first data chunk, in either order.
// Sizes: an RF64 file's 32-bit fields of 0xFFFFFFFF stand for its ds64
// chunk's; a ds64 size beyond the file is refused. A RIFF size that is a
// placeholder (0, all ones, beyond the file) together with a data size
// that is one too (0, all ones, beyond the file) means data to the end of
// the file in whole frames (toEnd); so does a finalised header (a RIFF size
// beyond the file but no placeholder and below kStreamedRiffSize, a data
// chunk that ends inside it) of a file cut short, which tells missingBytes;
// a data size of 0 with a true RIFF size is an empty recording. A stream of unknown length (a pipe) passes
// fileSize = UINT64_MAX: only 0 and all ones count as placeholders then, and
// toEnd's dataBytes is a bound; its reader reads whole frames to the end.
// Field rules: channels 1..kMaxChannels; bits per sample 1..kMaxBitsPerSample;
// block alignment = channels x whole bytes of bits per sample; sample rate
// at least 1 and rate x block alignment within 32 bits; extensible: cbSize
// of at least 22, valid bits at most bits per sample, a sub-format of the
// wave-format-tag form {0000XXXX-0000-0010-8000-00AA00389B71}.
ParseResult ParseWav(std::uint64_t fileSize, const ReadAt& read);

// The name of a chunk id as four characters ("fmt ", "LIST"), with '?' for
// bytes that are no printable ASCII.
void ChunkName(std::uint32_t id, char (&name)[5]);

} // namespace Velotra::Mark::WavChunks
