/*
 * Generates WAV files, good and broken, each paired with what a reader should make of it: refused,
 * read with known channel values, or undecided. The expectation is worked out from the fields and
 * data a file was built from, not by parsing its bytes, so it stays independent of the reader
 * under test. Five generators append to one corpus and draw from one shared Random, which makes
 * their order part of the result. Fields holds the rules for a readable format, and FileOf applies
 * them.
 */
#include "wavcorpus.h"

#include "wavbytes.h"

#include <algorithm>
#include <iterator>

namespace VqxMarkTest
{
namespace
{

constexpr std::uint16_t kMaxChannels = 64;
constexpr std::uint16_t kMaxBits = 64;

// A xorshift generator: a small state that repeats the same sequence for the same seed. A state of
// zero would stay zero for good, and the added 1 keeps seed 0 away from that.
class Random
{
public:
    explicit Random(std::uint32_t seed)
        : m_state(seed * 2654435761u + 1u)
    {
    }
    std::uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // A bound of 0 gives 0 without a draw, so such a call does not advance the sequence.
    std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : Next() % n; }
    template <class T, std::size_t N>
    T Pick(const T (&items)[N])
    {
        return items[Below(N)];
    }

private:
    std::uint32_t m_state;
};

// A format as the fmt chunk gives it, and what the rules make of it.
struct Fields
{
    std::uint16_t tag = 1;
    bool extensible = false;
    std::uint16_t channels = 1;
    std::uint16_t bits = 16;
    std::uint16_t align = 2;
    std::uint32_t rate = 1000;
    std::uint16_t validBits = 0; // extensible: 0 = bits

    // Rounds up to whole bytes: 12 bits take 2 bytes, 0 bits take none.
    unsigned ValueBytes() const { return (bits + 7u) / 8u; }
    // A frame layout a reader can take apart, within what a file may ask for.
    bool Readable() const
    {
        // The frame is kept in 32 bits, so an alignment that was cut to 16 bits does not match it
        // by accident. The channel and bit checks come before the division and rule out a frame of
        // 0. The last test keeps rate * frame within 32 bits: with a 4-byte frame the rate may be
        // at most 1073741823.
        const std::uint32_t frame = channels * ValueBytes();
        return channels >= 1 && channels <= kMaxChannels && bits >= 1 && bits <= kMaxBits && validBits <= bits &&
               align == frame && rate >= 1 && rate <= 0xFFFFFFFFull / frame;
    }
    // What the filter takes, through the signal adapter where it needs a
    // channel taken out or values mapped: PCM of 1 to 32 bits, 32-bit float,
    // 8-bit mu-law and A-law, and 8, 16 or 32 bits with tag 0xB370.
    bool FilterTakes() const
    {
        // There is no lower limit on the bits here; FileOf asks only after Readable has ruled out
        // 0.
        return (tag == 1 && bits <= 32) || (tag == 3 && bits == 32) || ((tag == 6 || tag == 7) && bits == 8) ||
               (tag == 0xB370 && (bits == 8 || bits == 16 || bits == 32));
    }

    WavLayout Layout() const
    {
        WavLayout layout;
        layout.tag = tag;
        layout.extensible = extensible;
        layout.channels = channels;
        layout.bits = bits;
        // The alignment is passed on even when it is wrong or 0, so FormatChunk does not replace
        // it with a derived one.
        layout.blockAlign = align;
        layout.rate = rate;
        layout.validBits = validBits;
        return layout;
    }
};

Fields Plain(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 1000)
{
    Fields f;
    f.tag = tag;
    f.channels = channels;
    f.bits = bits;
    f.align = static_cast<std::uint16_t>(channels * ((bits + 7u) / 8u));
    f.rate = rate;
    return f;
}

// Interleaved frames of held values (runs of random length), whole frames only.
std::vector<std::uint8_t> HeldFrames(Random& random, std::size_t frames, unsigned channels, unsigned valueBytes)
{
    // Each channel is filled on its own, stepping over the others. With 2 channels of 2 bytes,
    // frame 3 of channel 1 starts at byte (3 * 2 + 1) * 2 = 14.
    std::vector<std::uint8_t> bytes(frames * channels * valueBytes);
    for (unsigned c = 0; c < channels; ++c)
    {
        std::vector<std::uint8_t> value(valueBytes);
        std::size_t hold = 0;
        for (std::size_t frame = 0; frame < frames; ++frame)
        {
            if (hold == 0)
            {
                // One byte in four is forced to zero, on top of the zeros that come by chance. The
                // value then holds for 1 to 12 frames.
                for (auto& b : value)
                    b = static_cast<std::uint8_t>(random.Below(4) == 0 ? 0 : random.Next());
                hold = 1 + random.Below(12);
            }
            --hold;
            std::copy(value.begin(), value.end(), bytes.begin() + (frame * channels + c) * valueBytes);
        }
    }
    return bytes;
}

// Each channel's values, read from whole frames of the data by the layout.
std::vector<std::vector<std::int64_t>> Deinterleave(const std::vector<std::uint8_t>& data, unsigned channels,
                                                    unsigned valueBytes)
{
    std::vector<std::vector<std::int64_t>> values(channels);
    const std::size_t frame = static_cast<std::size_t>(channels) * valueBytes;
    // Bytes after the last whole frame are left out. The frame size must not be 0, or the loop
    // would not advance; FileOf calls this only for readable fields.
    for (std::size_t at = 0; at + frame <= data.size(); at += frame)
        for (unsigned c = 0; c < channels; ++c)
        {
            std::uint64_t v = 0;
            // Values are zero-extended, not sign-extended: the 16-bit bytes FF FF give 65535, not
            // -1. Only a full 8-byte value can come out negative. More than 8 bytes would shift
            // too far, which the limit of 64 bits prevents.
            for (unsigned b = 0; b < valueBytes; ++b)
                v |= static_cast<std::uint64_t>(data[at + c * valueBytes + b]) << (8 * b);
            values[c].push_back(static_cast<std::int64_t>(v));
        }
    return values;
}

// Sets only the name, the bytes and the verdict. Some generators also start from it and then
// replace the verdict.
CorpusFile Refused(std::string name, std::vector<std::uint8_t> bytes)
{
    CorpusFile file;
    file.name = std::move(name);
    file.bytes = std::move(bytes);
    file.parse = Parse::Refused;
    return file;
}

// A well-formed file (or one whose fields break the rules) with its data.
CorpusFile FileOf(std::string name, const Fields& fields, const std::vector<std::uint8_t>& data,
                  std::vector<std::uint8_t> bytes)
{
    CorpusFile file;
    file.name = std::move(name);
    file.bytes = std::move(bytes);
    // The verdict rests on the fields alone. A caller whose bytes are broken in structure has to
    // use Refused instead, and one whose data chunk differs from the data given here must correct
    // the result afterwards.
    file.parse = fields.Readable() ? Parse::Ok : Parse::Refused;
    if (file.parse == Parse::Ok)
    {
        file.filterTakes = fields.FilterTakes();
        file.valueBytes = fields.ValueBytes();
        file.channels = Deinterleave(data, fields.channels, fields.ValueBytes());
        file.partialFrame = fields.align != 0 && data.size() % fields.align != 0;
    }
    return file;
}

std::string Hex(std::uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The loop runs at least once, so that 0 gives "0" and not an empty text.
    do
    {
        text.insert(text.begin(), digits[v % 16]);
        v /= 16;
    } while (v != 0);
    return text;
}

// Puts the fields into the file's name, so that a failing case can be read from it:
// "tagb370-ch2-b16-a4-r1000".
std::string Describe(const Fields& f)
{
    return std::string(f.extensible ? "ext" : "tag") + Hex(f.tag) + "-ch" + std::to_string(f.channels) + "-b" +
           std::to_string(f.bits) + "-a" + std::to_string(f.align) + "-r" + std::to_string(f.rate) +
           (f.extensible ? "-v" + std::to_string(f.validBits) : "");
}

// Every field's oddities, in random combinations; most alignments right so
// that the other fields are what decides.
void AddFieldOddities(Random& random, std::size_t count, std::vector<CorpusFile>& corpus)
{
    // Repeated entries act as weights: one channel comes up in 4 picks of 11, and below the right
    // alignment fills at least 4 places of 10.
    const std::uint16_t tags[] = {1, 1, 0xB370, 0xB370, 3, 0x55, 0, 0xB380};
    const std::uint16_t channels[] = {1, 1, 1, 1, 2, 2, 3, 0, 64, 65, 0xFFFF};
    const std::uint16_t bits[] = {16, 16, 8, 32, 24, 12, 0, 1, 64, 65, 0xFFFF};
    const std::uint32_t rates[] = {1000, 44100, 8000, 1, 0, 0x7FFFFFFF, 0xFFFFFFFF};
    for (std::size_t i = 0; i < count; ++i)
    {
        Fields f;
        f.tag = random.Pick(tags);
        f.extensible = random.Below(4) == 0;
        f.channels = random.Pick(channels);
        f.bits = random.Pick(bits);
        const std::uint32_t frame = f.channels * ((f.bits + 7u) / 8u);
        const std::uint32_t aligns[] = {frame, frame, frame, frame, 0, frame + 1, frame * 2, 32768, 0xFFFF, 1};
        f.align = static_cast<std::uint16_t>(random.Pick(aligns));
        f.rate = random.Pick(rates);
        if (f.extensible)
        {
            // For 16 bits these are 0, 16, 12 and 17. The last exceeds the container and makes the
            // format unreadable. For 65535 bits the sum wraps to 0.
            const std::uint16_t valid[] = {0, f.bits, static_cast<std::uint16_t>(f.bits > 4 ? f.bits - 4 : 0),
                                           static_cast<std::uint16_t>(f.bits + 1)};
            f.validBits = random.Pick(valid);
        }
        WavLayout layout = f.Layout();
        layout.dataBeforeFormat = random.Below(5) == 0;
        layout.listChunk = random.Below(5) == 0;
        // Setting the lowest bit keeps the number from being 0, which FormatChunk would take as a
        // request for the right average.
        if (random.Below(6) == 0)
            layout.rateBytes = random.Next() | 1; // a lying average: not read
        // Small data: a few hundred frames at most, many channels fewer; a
        // file the rules refuse gets a few bytes.
        std::vector<std::uint8_t> data =
            f.Readable()
                ? HeldFrames(random, f.channels > 8 ? random.Below(20) : random.Below(300), f.channels, f.ValueBytes())
                : HeldFrames(random, random.Below(300), 1, 1);
        // The remainder is smaller than the alignment and at most 6 bytes, so it does not add a
        // whole frame: with an alignment of 4 it is 0 to 3 bytes. It has to be appended before
        // FileOf and WavBytes run, since both must see the same data.
        data.insert(data.end(), random.Below(std::max<std::uint32_t>(1, f.align)) % 7, 0x5A); // a partial frame
        corpus.push_back(FileOf("field-" + std::to_string(i) + "-" + Describe(f), f, data, WavBytes(layout, data)));
    }
}

// The chunk structure's oddities, one file each.
void AddStructureOddities(Random& random, std::vector<CorpusFile>& corpus)
{
    const Fields mono = Plain(1, 1, 16);
    // 200 mono frames of 2 bytes make 400 bytes of data. The good file is then 12 + 24 + 8 + 400 =
    // 444 bytes long, with a RIFF size of 436.
    const std::vector<std::uint8_t> data = HeldFrames(random, 200, 1, 2);
    const std::vector<std::uint8_t> fmt = FormatChunk(mono.Layout());
    const std::vector<std::uint8_t> good = WavBytes(mono.Layout(), data);
    // values: the data the file's values come from, when not the usual data.
    auto ok = [&](const char* name, std::vector<std::uint8_t> bytes,
                  const std::vector<std::uint8_t>* values = nullptr) {
        corpus.push_back(
            FileOf(std::string("structure-") + name, mono, values != nullptr ? *values : data, std::move(bytes)));
    };
    auto refused = [&](const char* name, std::vector<std::uint8_t> bytes) {
        corpus.push_back(Refused(std::string("structure-") + name, std::move(bytes)));
    };

    // All these cuts end inside the 12 bytes of "RIFF", size and "WAVE".
    for (std::size_t n : {0, 1, 4, 8, 11})
        refused(("header-cut-" + std::to_string(n)).c_str(), std::vector<std::uint8_t>(good.begin(), good.begin() + n));
    std::vector<std::uint8_t> rifx = good;
    rifx[3] = 'X';
    refused("rifx", rifx);
    std::vector<std::uint8_t> avi = good;
    std::copy_n("AVI ", 4, avi.begin() + 8);
    refused("form-avi", avi);
    refused("no-fmt", RiffBytes({{"data", data}}));
    refused("no-data", RiffBytes({{"fmt ", fmt}}));
    refused("fmt-0", RiffBytes({{"fmt ", {}}, {"data", data}}));
    refused("fmt-14", RiffBytes({{"fmt ", {fmt.begin(), fmt.begin() + 14}}, {"data", data}}));
    // With its pad byte this chunk takes up 16 bytes in the file, but its size field still says
    // 15.
    refused("fmt-15-odd", RiffBytes({{"fmt ", {fmt.begin(), fmt.begin() + 15}}, {"data", data}}));
    std::vector<std::uint8_t> fmt18 = fmt;
    fmt18.insert(fmt18.end(), {0xFF, 0xFF}); // a cbSize that lies: not read for a plain format
    ok("fmt-18-lying-cbsize", RiffBytes({{"fmt ", fmt18}, {"data", data}}));
    std::vector<std::uint8_t> huge = fmt;
    // The first 16 bytes remain a valid format, so the length alone is what gets the file refused.
    huge.resize(70000, 0);
    refused("fmt-70000", RiffBytes({{"fmt ", huge}, {"data", data}}));
    refused("fmt-size-past-end", RiffBytes({{"fmt ", fmt, 0xFFFFFFF0}, {"data", data}}));
    refused("fmt-100-file-ends", RiffBytes({{"fmt ", fmt, 100}}));
    // The RIFF size here matches the file, so the writer did finish it and the data size is a
    // contradiction. The same data sizes are accepted further down where the RIFF size is a
    // placeholder too.
    refused("data-past-end", RiffBytes({{"fmt ", fmt}, {"data", data, 5000}}));
    refused("data-size-ffffffff", RiffBytes({{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}));
    const std::vector<std::uint8_t> none;
    ok("data-empty", RiffBytes({{"fmt ", fmt}, {"data", {}}}), &none);
    ok("data-before-fmt", RiffBytes({{"data", data}, {"fmt ", fmt}}));
    refused("data-before-fmt-past-end", RiffBytes({{"data", data, 100000}, {"fmt ", fmt}}));
    refused("list-past-end", RiffBytes({{"LIST", {'I', 'N', 'F', 'O'}, 0x7FFFFFFF}, {"fmt ", fmt}, {"data", data}}));
    refused("list-size-ffffffff",
            RiffBytes({{"LIST", {'I', 'N', 'F', 'O'}, 0xFFFFFFFF}, {"fmt ", fmt}, {"data", data}}));
    ok("list-odd-padded", RiffBytes({{"LIST", {'I', 'N', 'F', 'O', 'x'}}, {"fmt ", fmt}, {"data", data}}));
    // A reader that skips the pad byte lands one byte late and sees the id "mt " followed by 0x10,
    // the low byte of the fmt size.
    refused("list-odd-unpadded",
            RiffBytes({{"LIST", {'I', 'N', 'F', 'O', 'x'}, -1, false}, {"fmt ", fmt}, {"data", data}}));
    std::vector<std::uint8_t> oddData = data;
    oddData.push_back(0x33);
    ok("data-odd-padded", RiffBytes({{"fmt ", fmt}, {"data", oddData}}));
    // FileOf was given the 400 even bytes and found no remainder, while the file holds 401. The
    // flag is therefore set by hand, directly after the push, while the entry is still the last
    // one.
    corpus.back().partialFrame = true;
    const Fields pcm8 = Plain(1, 1, 8);
    // The second format has 8 bits, so a reader that took it would return 400 values instead of
    // 200.
    ok("two-fmt-first-wins", RiffBytes({{"fmt ", fmt}, {"fmt ", FormatChunk(pcm8.Layout())}, {"data", data}}));
    const std::vector<std::uint8_t> other = HeldFrames(random, 50, 1, 2);
    ok("two-data-first-wins", RiffBytes({{"fmt ", fmt}, {"data", data}, {"data", other}}));
    std::vector<std::uint8_t> junk = good;
    // The junk lies outside the RIFF size, which stays at 436.
    junk.insert(junk.end(), 100, 0xEE);
    ok("trailing-junk", junk);
    // An overlong RIFF size alone does not make the data run to the file's end: the data size fits
    // and is used.
    ok("riff-size-larger", RiffBytes({{"fmt ", fmt}, {"data", data}}, 0x7FFFFFFF));
    ok("riff-size-0-data-sized", RiffBytes({{"fmt ", fmt}, {"data", data}}, 0));
    // The RIFF size of 28 covers "WAVE" and the fmt chunk and ends exactly where the data chunk
    // begins.
    refused("riff-ends-before-data", RiffBytes({{"fmt ", fmt}, {"data", data}}, 4 + 8 + 16));

    // Recorders that stream past 4 GiB or are cut off: placeholder sizes.
    auto toEnd = [&](const char* name, std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& values) {
        ok(name, std::move(bytes), &values);
        corpus.back().toEnd = true;
    };
    toEnd("placeholder-ffffffff", RiffBytes({{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}, 0xFFFFFFFF), data);
    toEnd("placeholder-0", RiffBytes({{"fmt ", fmt}, {"data", data, 0}}, 0), data);
    toEnd("placeholder-beyond", RiffBytes({{"fmt ", fmt}, {"data", data, 5000}}, 0x7FFFFFFF), data);
    // The pad byte is left out on purpose: with it, the stray byte and the pad would form a 201st
    // frame, and the expected values would no longer fit.
    toEnd("placeholder-partial-frame", RiffBytes({{"fmt ", fmt}, {"data", oddData, 0xFFFFFFFF, false}}, 0), data);
    // Unlike placeholder-0, the RIFF size is the real one here, so the data size of 0 is believed
    // and no values are expected.
    ok("data-0-finalised-then-bytes", RiffBytes({{"fmt ", fmt}, {"data", data, 0}}), &none);
    // Broadcast WAV's chunks are skipped as any unknown one.
    const std::vector<std::uint8_t> bext(602, 0x20), ixml{'<', 'B', 'W', 'F', 'X', 'M', 'L', '/', '>'};
    ok("bwf-chunks", RiffBytes({{"bext", bext},
                                {"iXML", ixml},
                                {"LIST", {'I', 'N', 'F', 'O'}},
                                {"fmt ", fmt},
                                {"cue ", std::vector<std::uint8_t>(28, 0)},
                                {"data", data}}));

    // RF64: the sizes of its ds64 chunk.
    auto rf64 = [&](Ds64Fields ds, std::vector<RiffChunk> chunks, const char* form = "RF64") {
        chunks.insert(chunks.begin(), RiffChunk{"ds64", Ds64Content(ds)});
        std::vector<std::uint8_t> bytes = Rf64Bytes(chunks, form);
        return bytes;
    };
    // The RIFF size of an RF64 file of these chunks (ds64 with a table of n entries).
    const std::uint64_t rf64Riff = 4 + (8 + 28) + (8 + fmt.size()) + (8 + data.size());
    // With an empty table the sum is 4 + 36 + 24 + 408 = 472. A data size of all ones in the chunk
    // itself sends the reader to the ds64 chunk for the real one.
    ok("rf64", rf64({rf64Riff, data.size(), 200, {}}, {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}));
    ok("bw64", rf64({rf64Riff, data.size(), 0, {}}, {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}, "BW64"));
    // The chunk's own data size is real here, so the 0 in the ds64 chunk does not count.
    ok("rf64-data-size-32bit", rf64({rf64Riff, 0, 0, {}}, {{"fmt ", fmt}, {"data", data}}));
    // Two additions of 12: one table entry, and the LIST chunk with its 8-byte header and 4 bytes
    // of content. The LIST chunk's true size stands only in the table.
    ok("rf64-table-list",
       rf64({rf64Riff + 12 + 12, data.size(), 0, {{"LIST", 4}}},
            {{"LIST", {'I', 'N', 'F', 'O'}, 0xFFFFFFFF}, {"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}));
    // The RIFF size does not include the 38 bytes of the JUNK chunk, which therefore lies after
    // the RIFF's end.
    ok("rf64-trailing-junk",
       rf64({rf64Riff, data.size(), 0, {}},
            {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}, {"JUNK", std::vector<std::uint8_t>(30, 0)}}));
    toEnd("rf64-placeholders", rf64({0, 0, 0, {}}, {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}), data);
    refused("rf64-no-ds64", Rf64Bytes({{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}));
    std::vector<std::uint8_t> shortDs64 = rf64({rf64Riff, data.size(), 0, {}}, {{"fmt ", fmt}, {"data", data}});
    // Byte 16 is the low byte of the ds64 size, after the 12-byte header and the 4-byte id. It was
    // 28; 20 bytes end in the middle of the third 64-bit field.
    shortDs64[16] = 20; // ds64 size 20
    refused("rf64-ds64-short", shortDs64);
    // A ds64 RIFF size beyond the file is refused, whereas the 32-bit one in riff-size-larger is
    // accepted.
    refused("rf64-ds64-riff-beyond",
            rf64({rf64Riff + 1000, data.size(), 0, {}}, {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}));
    // Two bytes are one more frame than the file holds.
    refused("rf64-ds64-data-beyond",
            rf64({rf64Riff, data.size() + 2, 0, {}}, {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}));
    // The low 32 bits of this size are all 0, so a reader that dropped the high half would see an
    // empty chunk or a placeholder.
    refused("rf64-ds64-data-huge", rf64({rf64Riff, 1ull << 40, 0, {}}, {{"fmt ", fmt}, {"data", data, 0xFFFFFFFF}}));

    Fields ext = mono;
    ext.extensible = true;
    std::vector<std::uint8_t> extFmt = FormatChunk(ext.Layout());
    ok("extensible-pcm", RiffBytes({{"fmt ", extFmt}, {"data", data}}));
    // The cut at 30 falls inside the sub-format, which takes up bytes 24 to 39.
    refused("extensible-30", RiffBytes({{"fmt ", {extFmt.begin(), extFmt.begin() + 30}}, {"data", data}}));
    std::vector<std::uint8_t> noExtra = extFmt;
    noExtra[16] = 0; // cbSize 0
    refused("extensible-cbsize-0", RiffBytes({{"fmt ", noExtra}, {"data", data}}));
    std::vector<std::uint8_t> badGuid = extFmt;
    // This is the last byte of the sub-format; the tag in its first bytes is still 1.
    badGuid[39] ^= 0xFF;
    refused("extensible-guid", RiffBytes({{"fmt ", badGuid}, {"data", data}}));
    std::vector<std::uint8_t> nested = extFmt;
    nested[24] = 0xFE;
    nested[25] = 0xFF; // the sub-format is extensible itself
    refused("extensible-nested", RiffBytes({{"fmt ", nested}, {"data", data}}));
    std::vector<std::uint8_t> bigTag = extFmt;
    // The sub-format's first number becomes 0x10001. Its low 16 bits still read as tag 1, so a
    // reader that looks only at those would accept the file.
    bigTag[26] = 1; // Data1 beyond 16 bits
    refused("extensible-data1", RiffBytes({{"fmt ", bigTag}, {"data", data}}));
}

// Well-formed files cut short before their data ends: refused when the cut
// is before the data, else read as a recording cut off before it was
// finalised (its sizes run past the end): the whole frames up to the cut.
void AddTruncations(Random& random, std::size_t count, std::vector<CorpusFile>& corpus)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const Fields f = Plain(random.Below(2) == 0 ? 1 : 0xB370, static_cast<std::uint16_t>(1 + random.Below(3)), 16);
        const std::vector<std::uint8_t> data = HeldFrames(random, 1 + random.Below(400), f.channels, 2);
        std::vector<std::uint8_t> bytes = WavBytes(f.Layout(), data);
        // Holds because the data is the last chunk and, with 16-bit values, has an even length and
        // no pad byte.
        const std::size_t dataStart = bytes.size() - data.size();
        // The new length is below the old one, so at least one byte is lost. It can be 0, which
        // leaves an empty file.
        bytes.resize(random.Below(static_cast<std::uint32_t>(bytes.size())));
        const std::string name = "cut-" + std::to_string(i) + "-at-" + std::to_string(bytes.size());
        if (bytes.size() < dataStart)
        {
            corpus.push_back(Refused(name, bytes));
            continue;
        }
        // A cut exactly at the start of the data leaves nothing here and still counts as readable.
        // With 2 channels, a cut 10 bytes into the data gives 2 frames and a remainder of 2 bytes.
        // This copy has to be made before the bytes are moved away.
        const std::vector<std::uint8_t> kept(data.begin(), data.begin() + (bytes.size() - dataStart));
        CorpusFile file = FileOf(name, f, kept, std::move(bytes));
        file.toEnd = true;
        corpus.push_back(std::move(file));
    }
}

// Alternates between plain random bytes, which are expected to be refused, and random bytes behind
// a valid header, where the outcome is left open.
void AddRandomFiles(Random& random, std::size_t count, std::vector<CorpusFile>& corpus)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        std::vector<std::uint8_t> bytes(random.Below(300));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random.Next());
        if (i % 2 == 0)
        {
            corpus.push_back(Refused("random-" + std::to_string(i), bytes));
            continue;
        }
        // A RIFF/WAVE header over random chunks.
        const std::uint8_t header[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        bytes.insert(bytes.begin(), std::begin(header), std::end(header));
        // Half of the sizes are right, counted after the header went in and without its first 8
        // bytes; the others are random.
        const std::uint32_t size = random.Below(2) == 0 ? static_cast<std::uint32_t>(bytes.size() - 8) : random.Next();
        for (int b = 0; b < 4; ++b)
            bytes[4 + b] = static_cast<std::uint8_t>(size >> (8 * b));
        CorpusFile file = Refused("random-riff-" + std::to_string(i), bytes);
        file.parse = Parse::Either;
        corpus.push_back(std::move(file));
    }
}

// Well-formed files with bytes flipped: in the data only (the values change,
// nothing else), or anywhere.
void AddMutations(Random& random, std::size_t count, std::vector<CorpusFile>& corpus)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint16_t tags[] = {1, 0xB370};
        const std::uint16_t widths[] = {8, 16, 32};
        const std::uint16_t tag = random.Pick(tags);
        const Fields f =
            Plain(tag, static_cast<std::uint16_t>(1 + random.Below(2)), tag == 1 ? 16 : random.Pick(widths));
        std::vector<std::uint8_t> data = HeldFrames(random, 1 + random.Below(300), f.channels, f.ValueBytes());
        // The 44 bytes before the data: the RIFF header, the fmt chunk and the data chunk's id and
        // size.
        const std::size_t dataOffset = 12 + 8 + 16 + 8;
        const unsigned flips = 1 + random.Below(4);
        if (i % 3 == 0)
        {
            // The mask is 1 to 255, so each step changes its byte. The file and its expected
            // values are both built after the flips and therefore agree.
            for (unsigned n = 0; n < flips; ++n)
                data[random.Below(static_cast<std::uint32_t>(data.size()))] ^=
                    static_cast<std::uint8_t>(1 + random.Below(255));
            corpus.push_back(FileOf("mutated-data-" + std::to_string(i), f, data, WavBytes(f.Layout(), data)));
            continue;
        }
        std::vector<std::uint8_t> bytes = WavBytes(f.Layout(), data);
        // Mostly in the header, where the structure is.
        for (unsigned n = 0; n < flips; ++n)
        {
            // Three flips in four fall on the first 44 bytes; the rest may hit any byte of the
            // file, the header included.
            const std::uint32_t span = random.Below(4) != 0 ? dataOffset : static_cast<std::uint32_t>(bytes.size());
            bytes[random.Below(span)] ^= static_cast<std::uint8_t>(1u << random.Below(8));
        }
        CorpusFile file = Refused("mutated-" + std::to_string(i), bytes);
        // A flipped bit may break the structure, change a field to another valid value or touch
        // only the data, so no single verdict can be given.
        file.parse = Parse::Either;
        corpus.push_back(std::move(file));
    }
}

} // namespace

std::vector<CorpusFile> MakeWavCorpus(std::uint32_t seed, const CorpusCounts& counts)
{
    Random random(seed);
    std::vector<CorpusFile> corpus;
    // The generators share one sequence, so an extra draw in one of them, or a changed count,
    // alters the files of those that follow. The structure cases come first and do not depend on
    // the counts.
    AddStructureOddities(random, corpus);
    AddFieldOddities(random, counts.fieldOddities, corpus);
    AddTruncations(random, counts.truncations, corpus);
    AddRandomFiles(random, counts.randomFiles, corpus);
    AddMutations(random, counts.mutations, corpus);
    return corpus;
}

} // namespace VqxMarkTest
