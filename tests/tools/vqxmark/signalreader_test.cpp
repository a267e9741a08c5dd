/*
 * Writes small files to a scratch folder, opens them with OpenSignalReader and compares the
 * format, bytes, warnings and refusals that come back. A null RawInput has the file read as WAV;
 * otherwise the RawInput supplies the bits and rate that a raw file does not state. Accepted files
 * are drained through ReadAll, while RefusalOf turns the exception for a refused one into its
 * text. A partial frame or value at the end is left out with a warning, but a data chunk declared
 * longer than the file is refused.
 */
#include "input/signalreaderfactory.h"

#include "diagnostics/veloexception.h"
#include "testfiles.h"

#include <gtest/gtest.h>

using namespace VqxMarkTest;
using Velotra::CVeloException;
using Velotra::Mark::CVqxSignalReader;
using Velotra::Mark::OpenSignalReader;
using Velotra::Mark::RawInput;
using Velotra::Mark::SignalFamily;

namespace
{

// Everything the reader hands out, read in pieces of the given size.
std::vector<std::uint8_t> ReadAll(CVqxSignalReader& reader, std::size_t piece)
{
    std::vector<std::uint8_t> all;
    std::vector<BYTE> buffer(piece);
    // A read of 0 bytes marks the end; a read shorter than the buffer does not, so the loop goes
    // on after one.
    for (;;)
    {
        const std::size_t got = reader.Read(buffer);
        EXPECT_LE(got, piece);
        if (got == 0)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    }
    return all;
}

// Opens the file and also reads it to its end, so a refusal is caught whether it is thrown on
// opening or only while reading. An accepted file gives a text that matches none of the expected
// refusals, which makes the calling check fail and show it.
std::wstring RefusalOf(const std::wstring& path, const RawInput* raw = nullptr, unsigned channel = 0)
{
    try
    {
        auto reader = OpenSignalReader(path, raw, channel);
        ReadAll(*reader, 4096);
    }
    catch (const CVeloException& e)
    {
        return e.GetDescription(false);
    }
    return L"(accepted)";
}

// The bytes run 3, 10, 17 and so on, wrapping at 256. As 7 is odd, all 256 values come up before
// the pattern repeats, so bytes lost, doubled or moved by less than that change the result.
std::vector<std::uint8_t> Counting(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

} // namespace

TEST(WavReader, ReadsFormatAndDataOfEveryLayout)
{
    ScratchFolder folder;
    const struct
    {
        const char* name;
        WavLayout layout;
        std::size_t dataBytes;
        // Five channels of 32 bits make frames of 20 bytes, so of 60007 data bytes 60000 are
        // expected; 42 bytes of 4-byte stereo frames give 40.
        std::uint64_t expectData; // whole frames
        // Counted from 0: the last of five channels is 4. It does not change the expected bytes,
        // which hold all channels.
        unsigned channel;
    } cases[] = {
        {"pcm16", {}, 2000, 2000, 0},
        {"tag B370 8-bit", {.tag = 0xB370, .bits = 8}, 999, 999, 0},
        {"tag B370 32-bit, odd tail", {.tag = 0xB370, .rate = 44100, .bits = 32}, 4003, 4000, 0},
        {"data before fmt, LIST first", {.dataBeforeFormat = true, .listChunk = true}, 64, 64, 0},
        {"fmt with cbSize and extra bytes", {.tag = 0xB370, .fmtSize = 22}, 10, 10, 0},
        {"a lying average bytes per second", {.rateBytes = 7}, 10, 10, 0},
        {"stereo, first channel", {.channels = 2}, 42, 40, 0},
        {"stereo, second channel", {.channels = 2}, 40, 40, 1},
        {"five 32-bit channels, the last", {.tag = 0xB370, .channels = 5, .bits = 32}, 20 * 3000 + 7, 20 * 3000, 4},
        {"24-bit", {.bits = 24}, 30, 30, 0},
        {"extensible PCM", {.extensible = true}, 100, 100, 0},
        {"extensible 0xB370, 24 valid bits in 32",
         {.tag = 0xB370, .bits = 32, .extensible = true, .validBits = 24},
         64,
         64,
         0},
        {"empty data", {}, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> data = Counting(c.dataBytes);
        const std::wstring path = folder.File(L"in.wav");
        // Each case writes over the same file. The reader lives only inside the loop body, so the
        // one before is gone by the time of the next write.
        WriteBytes(path, WavBytes(c.layout, data));

        auto reader = OpenSignalReader(path, nullptr, c.channel);
        const auto& format = reader->Format();
        EXPECT_EQ(format.family, SignalFamily::Audio);
        // For an extensible file this is the tag carried by the sub-format, not
        // WAVE_FORMAT_EXTENSIBLE; that the header was extensible is told by the flag alone.
        EXPECT_EQ(format.formatTag, c.layout.tag);
        EXPECT_EQ(format.extensible, c.layout.extensible);
        EXPECT_EQ(format.channels, c.layout.channels);
        EXPECT_EQ(format.samplesPerSecond, c.layout.rate);
        // The width of the stored value, not its valid bits: 24 valid bits in 32 are reported as
        // 32.
        EXPECT_EQ(format.bitsPerSample, c.layout.bits);
        // Whole frames of every channel: the signal adapter takes the channel out.
        const std::vector<std::uint8_t> expected(data.begin(),
                                                 data.begin() + static_cast<std::ptrdiff_t>(c.expectData));
        EXPECT_EQ(reader->DataBytes(), expected.size());
        // One unit is a frame across all channels, whichever channel was asked for: 2 channels of
        // 16 bits give 4.
        EXPECT_EQ(reader->UnitBytes(), c.layout.channels * c.layout.bits / 8u);
        // Pieces smaller than, not aligned with, and larger than the data.
        EXPECT_EQ(ReadAll(*reader, 7), expected);
    }
}

TEST(WavReader, RefusesFilesThatAreNoUsableWavSayingWhy)
{
    ScratchFolder folder;
    const std::vector<std::uint8_t> data = Counting(100);
    std::vector<std::uint8_t> good = WavBytes({}, data);
    std::vector<std::uint8_t> notWave = good;
    // The form type starts at byte 8, after the RIFF id and the 4-byte size, so the file keeps a
    // true RIFF id and fails on the form type only.
    notWave[8] = 'A'; // RIFF, but AVI-like form type
    std::vector<std::uint8_t> noData = WavBytes({}, {});
    noData.resize(noData.size() - 8); // drop the data chunk header
    // The fmt contents start at byte 20, after 12 bytes of RIFF header and 8 of chunk header, so
    // only 10 bytes of them are left.
    std::vector<std::uint8_t> cutInFormat(good.begin(), good.begin() + 30);
    // Its RIFF size is true: the data size is no placeholder but a lie.
    const std::vector<std::uint8_t> cutInData = WavBytes({.declaredData = 110}, data);
    std::vector<std::uint8_t> badSubFormat = WavBytes({.extensible = true}, data);
    // 20 is where the fmt contents start, 24 the place of the sub-format in WAVEFORMATEXTENSIBLE,
    // and 8 skips the GUID's first three fields. The format tag in the GUID's front stays intact,
    // so only the fixed tail is wrong.
    badSubFormat[20 + 24 + 8] ^= 0x01; // the sub-format GUID's tail
    // The data chunk stands first and claims 5000 bytes where 100 were written, so the fmt chunk
    // behind it cannot be reached by its size.
    std::vector<std::uint8_t> dataFirstPastEnd = WavBytes({.dataBeforeFormat = true, .declaredData = 5000}, data);

    // Two limits come from field widths. A byte rate must fit 32 bits: with frames of 16 bytes
    // that allows 4294967295 / 16 = 268435455 Hz. A fmt chunk can take 18 bytes of WAVEFORMATEX
    // plus the 65535 that cbSize can count, 65553 in all.
    const struct
    {
        const wchar_t* name;
        // Some rows set a block alignment of their own: channels0.wav and bits0.wav would
        // otherwise work out to 0 bytes per frame, and the refusal is to name the channels or the
        // bits. In nofmt.wav the RIFF size of 12 covers the form type and an empty data chunk's
        // header.
        std::vector<std::uint8_t> bytes;
        // A part of the refusal that is enough to tell the reason; it is searched for, not
        // compared whole.
        const wchar_t* says;
    } cases[] = {
        {L"empty.wav", {}, L"not a WAV file: too short"},
        {L"text.wav", std::vector<std::uint8_t>(40, 'x'), L"not a WAV file: no RIFF/WAVE header"},
        {L"notwave.wav", notWave, L"no RIFF/WAVE header"},
        {L"emptyfmt.wav", WavBytes({.fmtSize = 0}, data), L"fmt chunk has 0 bytes"},
        {L"nofmt.wav",
         {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0},
         L"it has no fmt chunk"},
        {L"shortfmt.wav", WavBytes({.fmtSize = 14}, data), L"fmt chunk has 14 bytes"},
        {L"align0.wav", WavBytes({.bits = 4}, data), L"block alignment of 0"},
        {L"align32768.wav", WavBytes({.blockAlign = 32768}, data),
         L"not a usable WAV file: its fmt chunk gives a block alignment of 32768, but 1 channel(s) of 16 bits take 2 "
         L"bytes"},
        {L"align3.wav", WavBytes({.channels = 2, .blockAlign = 3}, data), L"block alignment of 3, but 2 channel(s)"},
        {L"channels0.wav", WavBytes({.channels = 0, .blockAlign = 2}, data), L"gives 0 channels; a file has 1 to 64"},
        {L"channels65.wav", WavBytes({.channels = 65, .bits = 8}, data), L"gives 65 channels"},
        {L"bits0.wav", WavBytes({.bits = 0, .blockAlign = 1}, data), L"gives 0 bits per sample"},
        {L"bits65535.wav", WavBytes({.bits = 65535, .blockAlign = 8192}, data), L"gives 65535 bits per sample"},
        {L"rate0.wav", WavBytes({.rate = 0}, data), L"sample rate of 0"},
        {L"fastrate.wav", WavBytes({.channels = 8, .rate = 0x20000000}, data),
         L"sample rate of 536870912 Hz; with frames of 16 bytes at most 268435455 Hz fit"},
        {L"hugefmt.wav", WavBytes({.fmtSize = 70000}, data), L"fmt chunk has 70000 bytes, a format has at most 65553"},
        {L"shortext.wav", WavBytes({.fmtSize = 30, .extensible = true}, data), L"WAVE_FORMAT_EXTENSIBLE with 30 bytes"},
        {L"validbits.wav", WavBytes({.extensible = true, .validBits = 17}, data),
         L"17 valid bits per sample in values of 16 bits"},
        {L"subformat.wav", badSubFormat, L"a sub-format that is no wave format tag"},
        {L"datapastend.wav", dataFirstPastEnd, L"no fmt chunk before its 'data' chunk runs past the end"},
        {L"nodata.wav", noData, L"no data chunk"},
        {L"cutfmt.wav", cutInFormat, L"truncated"},
        {L"cutdata.wav", cutInData, L"truncated: its data chunk declares 110 bytes, but the file holds only 100"},
        {L"bigdata.wav", WavBytes({.declaredData = 0x7FFFFF00}, data), L"truncated"},
    };
    for (const auto& c : cases)
    {
        const std::wstring path = folder.File(c.name);
        WriteBytes(path, c.bytes);
        const std::wstring refusal = RefusalOf(path);
        EXPECT_NE(refusal.find(c.says), std::wstring::npos)
            << testing::PrintToString(std::wstring(c.name)) << " gave " << testing::PrintToString(refusal);
    }
}

TEST(SignalReader, RefusesAChannelTheFileLacks)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"stereo.wav");
    WriteBytes(path, WavBytes({.channels = 2}, Counting(40)));
    // Channels are passed counting from 0 but named counting from 1, so index 2 is refused as
    // channel 3.
    EXPECT_EQ(RefusalOf(path, nullptr, 2), L"it has no channel 3: it has 2 channels");
    const RawInput raw{16, 1000};
    // Read as raw, the same file has a single channel: its WAV header is not consulted, and index
    // 1 is already too high.
    EXPECT_EQ(RefusalOf(path, &raw, 1), L"it has no channel 2: it has one channel only");
}

TEST(SignalReader, RefusesMissingFilesAndFoldersForBothKinds)
{
    ScratchFolder folder;
    const RawInput raw{16, 1000};
    // The cast gives both list entries one pointer type, without which the loop's list could not
    // be deduced. Null stands for WAV.
    for (const RawInput* kind : {static_cast<const RawInput*>(nullptr), &raw})
    {
        EXPECT_NE(RefusalOf(folder.File(L"absent.wav"), kind).find(L"cannot open it: "), std::wstring::npos);
        EXPECT_NE(RefusalOf(folder.Path(), kind).find(L"it is a folder"), std::wstring::npos);
    }
}

TEST(RawReader, OffersTheSignalFamilyAndWholeValues)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"in.raw");
    // Of 1001 bytes, 8-bit values use all; 16 and 32 bits use 1000, giving 500 and 250 values and
    // a tail of 1 byte.
    for (const unsigned bits : {8u, 16u, 32u})
    {
        SCOPED_TRACE(bits);
        const std::vector<std::uint8_t> data = Counting(1001);
        WriteBytes(path, data);
        const RawInput raw{bits, 2500};
        auto reader = OpenSignalReader(path, &raw);
        const auto& format = reader->Format();
        EXPECT_EQ(format.family, SignalFamily::Signal);
        EXPECT_EQ(format.formatTag, 0xB380);
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.bitsPerSample, bits);
        EXPECT_EQ(format.blockAlign, bits / 8);
        // The rate counts values per second, so 32-bit values at 2500 make 10000 bytes per second.
        EXPECT_EQ(format.avgBytesPerSecond, 2500u * bits / 8);
        const std::size_t whole = 1001 - 1001 % (bits / 8);
        EXPECT_EQ(reader->ValueCount(), whole / (bits / 8));
        EXPECT_EQ(ReadAll(*reader, 64), std::vector<std::uint8_t>(data.begin(), data.begin() + whole));
        // Bytes after the last whole value are said, not dropped without a word.
        const std::size_t tail = 1001 - whole;
        EXPECT_EQ(reader->Warning(), tail == 0 ? L""
                                               : L"its size is not whole values: " + std::to_wstring(tail) +
                                                     (tail == 1 ? L" byte" : L" bytes") +
                                                     L" of a partial value at the end left out");
    }
}

// A partial last frame does not refuse the file: it opens, gives its whole frames and reports the
// rest through Warning, which stays empty when nothing is left out.
TEST(WavReader, SaysWhenAFinalisedDataChunkDoesNotEndOnAWholeFrame)
{
    ScratchFolder folder;
    const std::wstring path = folder.File(L"in.wav");
    const struct
    {
        std::size_t dataBytes;
        const wchar_t* warning;
    } cases[] = {
        {1000, L""},
        {1001, L"its data chunk does not end on a whole frame: 1 byte of a partial frame at the end left out"},
        {1003, L"its data chunk does not end on a whole frame: 3 bytes of a partial frame at the end left out"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dataBytes);
        const std::vector<std::uint8_t> data = Counting(c.dataBytes);
        WriteBytes(path, WavBytes({.channels = 2}, data)); // 4-byte frames
        auto reader = OpenSignalReader(path, nullptr);
        // For a WAV file this counts frames, not single samples: 1003 bytes give 250, with 3 bytes
        // over.
        EXPECT_EQ(reader->ValueCount(), c.dataBytes / 4);
        // Dividing first rounds down to whole frames, so 1001 / 4 * 4 is 1000.
        EXPECT_EQ(ReadAll(*reader, 64), std::vector<std::uint8_t>(data.begin(), data.begin() + c.dataBytes / 4 * 4));
        EXPECT_EQ(reader->Warning(), c.warning);
    }
}
