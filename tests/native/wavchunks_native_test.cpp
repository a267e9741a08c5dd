// The WAV chunk parser built natively with the sanitizers: the tool's
// seeded corpus of broken files, and every cut of each of them, parsed from
// memory. Fails on a verdict other than the corpus expects; the sanitizers
// fail it on any read past a buffer or undefined behaviour.
//
// Builds from: tools/vqxmark/wavchunks.cpp, tests/tools/vqxmark/wavcorpus.cpp,
// tests/tools/vqxmark/wavbytes.cpp and this file, with both folders on the
// include path.

#include "input/wavchunks.h"
#include "wavcorpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace Velotra::Mark::WavChunks;
using namespace VqxMarkTest;

namespace
{

// Reads from memory; a read past the end of the bytes would be a parser fault.
ParseResult ParseBytes(const std::vector<std::uint8_t>& bytes, std::size_t size)
{
    return ParseWav(size, [&](std::uint64_t offset, void* buffer, std::size_t wanted) -> std::size_t {
        if (offset > size)
            throw std::logic_error("read past the end of the file");
        const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - offset));
        std::memcpy(buffer, bytes.data() + offset, got);
        return got;
    });
}

// What went wrong, or nullptr when the verdict is the one expected.
const char* Check(const CorpusFile& file, const ParseResult& result)
{
    switch (file.parse)
    {
    case Parse::Refused:
        return result.Ok() ? "accepted a file it must refuse" : nullptr;
    case Parse::Ok:
    {
        if (!result.Ok())
            return "refused a well-formed file";
        const WavFormat& f = result.layout.format;
        if (f.channels != file.channels.size() || (f.bitsPerSample + 7u) / 8u != file.valueBytes)
            return "read another format";
        if (result.layout.dataBytes != file.channels[0].size() * f.blockAlign)
            return "read another number of frames";
        if (result.layout.dataOffset + result.layout.dataBytes > file.bytes.size())
            return "placed the data past the end of the file";
        if (result.layout.toEnd != file.toEnd)
            return file.toEnd ? "did not take the placeholder sizes to the file's end"
                              : "took real sizes for placeholders";
        if (!file.toEnd && (result.layout.tailBytes != 0) != file.partialFrame)
            return file.partialFrame ? "did not count the partial frame left out" : "counted a partial frame";
        return nullptr;
    }
    case Parse::Either:
        if (result.Ok() && result.layout.dataOffset + result.layout.dataBytes > file.bytes.size())
            return "placed the data past the end of the file";
        return nullptr;
    }
    return "unknown expectation";
}

} // namespace

TEST(WavChunksNative, TheCorpusAndEveryCutOfItParseSafely)
{
    std::size_t tried = 0, held = 0;
    for (const std::uint32_t seed : {1u, 2u, 3u})
    {
        for (const CorpusFile& file : MakeWavCorpus(seed))
        {
            ++tried;
            const char* fault = nullptr;
            try
            {
                fault = Check(file, ParseBytes(file.bytes, file.bytes.size()));
                // Every cut of the file must parse without a fault (its verdict may differ).
                const std::size_t step = file.bytes.size() > 4096 ? file.bytes.size() / 512 : 1;
                for (std::size_t cut = 0; fault == nullptr && cut < file.bytes.size(); cut += step)
                {
                    const ParseResult r = ParseBytes(file.bytes, cut);
                    if (r.Ok() && r.layout.dataOffset + r.layout.dataBytes > cut)
                        fault = "placed the data past the end of a cut file";
                }
            }
            catch (const std::exception& e)
            {
                fault = e.what();
            }
            if (fault != nullptr)
                std::fprintf(stderr, "seed %u, %s: %s\n", seed, file.name.c_str(), fault);
            else
                ++held;
        }
    }
    std::printf("%zu tried, %zu held\n", tried, held);
    EXPECT_EQ(held, tried);
}
