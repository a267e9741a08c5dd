#pragma once
// Standard input as a file that cannot seek: its first bytes (a WAV
// header) are kept, so that the header can be read again by the run after
// the plan read it, and the reader may seek within them or forward; the
// rest streams by once.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace Velotra::Mark
{

class CVqxStandardInput
{
public:
    // The most bytes kept ahead of the data: far above any header's chunks.
    static constexpr std::size_t kMaxKeptBytes = 16u << 20;

    // The process's one standard input.
    static CVqxStandardInput& Get();

    // Reads up to size bytes at offset; fewer only at its end. keep: the
    // bytes are kept for a later reader (a header), else they stream by
    // (the data). An offset within the kept bytes, or at or after the bytes
    // that streamed by, is served; any other raises.
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size, bool keep);

private:
    CVqxStandardInput() = default;
    // Appends from the pipe until the kept bytes reach end (or the input ends).
    void Keep(std::uint64_t end);
    std::size_t ReadHandle(BYTE* buffer, std::size_t size);

    std::vector<BYTE> m_kept;
    std::uint64_t m_streamed = 0; // bytes consumed past the kept ones
    bool m_ended = false;
};

} // namespace Velotra::Mark
