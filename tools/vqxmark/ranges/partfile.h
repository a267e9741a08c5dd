#pragma once
// Two words, two things: a shard is one task's share of a batch (--shard K/N);
// a part is one range of one marks file, written to a file of its own. A
// shard writes the parts that fall into its share, so part K of a file may
// come from any shard.
//
// A part file: the marks of one range of an input's channel, with
// what the join checks before it trusts them: the input they came from, the
// range and the plan, and that the part is complete. Named MARKS.partKofN
// beside the marks file the join writes (K from 1, N: parts of that file).
//
// Layout, little-endian:
//   0  "VQXPART" and a 0 byte     8 bytes
//   8  u32 layout version (1)     12  u32 header bytes (96)
//  16  u32 part K (from 1)        20  u32 parts N of this marks file
//  24  u32 channel (from 0)       28  u32 channels of the input
//  32  u64 input size in bytes    40  u64 input last-write time (FILETIME)
//  48  u64 FNV-1a hash of the input's first 64 KiB (its header)
//  56  u64 values of the channel  64  u64 first value of the range
//  72  u64 values of the range    80  16 bytes 0
//  96  the range's marks, one byte per value
//  then the trailer: "VQXPEND" and a 0 byte, u64 values of the range,
//  u64 media samples the graph delivered (24 bytes). A part without its
//  trailer was never finished.

#include "output/outputfile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Velotra::Mark
{

inline constexpr std::uint32_t kPartHeaderBytes = 96;
inline constexpr std::uint32_t kPartTrailerBytes = 24;

// What identifies an input across hosts that see the same file.
struct InputIdentity
{
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0; // FILETIME
    std::uint64_t headerHash = 0;

    bool operator==(const InputIdentity&) const = default;
};

class CVqxInputFile;

// Raises when the input cannot be read.
InputIdentity IdentifyInput(const std::wstring& path);

// The file's last-write time (FILETIME); raises when it cannot be read.
std::uint64_t LastWriteTime(const CVqxInputFile& file);

struct PartHeader
{
    std::uint32_t part = 0; // from 1
    std::uint32_t parts = 0;
    std::uint32_t channel = 0;
    std::uint32_t channels = 1;
    InputIdentity input;
    std::uint64_t values = 0; // of the channel
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// MARKS.partKofN
std::wstring PartPath(const std::wstring& marks, std::uint32_t part, std::uint32_t parts);

// A part file being written: its header now, its marks at their offsets
// (ranges of graphs over the shared file), its trailer and its rename into
// place in Finish. Discarded unless finished.
class CVqxPartFile
{
public:
    CVqxPartFile(const std::wstring& marks, const PartHeader& header);

    const CVqxOutputFile& File() const { return *m_file; }
    const PartHeader& Header() const { return m_header; }
    // Bytes before the mark of the range's first value.
    static constexpr std::uint64_t MarksOffset() { return kPartHeaderBytes; }
    // Writes the trailer after the marks and renames the part into place.
    void Finish(std::uint64_t samples);

private:
    PartHeader m_header;
    std::unique_ptr<CVqxOutputFile> m_file;
};

} // namespace Velotra::Mark
