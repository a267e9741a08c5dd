// vqxmark on the WAV files people record: WAVE_FORMAT_EXTENSIBLE, several
// channels each marked in its own graph, the formats the filter cannot
// take refused with its rule, and the summaries as JSON for scripts.

#include "recordingfile.h"
#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace VqxMarkTest;

namespace
{

// Interleaves the channels' values as 16-bit little-endian frames.
std::vector<std::uint8_t> Interleaved16(const std::vector<std::vector<int>>& channels)
{
    std::vector<std::uint8_t> bytes;
    // The first channel sets the frame count, so there must be at least one channel and the others
    // must be no shorter. The cast to unsigned makes the shift work on the two's complement bits:
    // -2 is written as FE FF.
    for (std::size_t frame = 0; frame < channels[0].size(); ++frame)
        for (const auto& values : channels)
            for (int b = 0; b < 2; ++b)
                bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[frame]) >> (8 * b)));
    return bytes;
}

// Values in runs of length every. Run k holds from + k when k is even and from - 3k when it is
// odd, so neighbouring runs always differ: Steps(5000, 7, -100) starts with seven times -100, then
// -103, -98 and -109. With every equal to count there is a single run and the value stays the same
// throughout.
std::vector<int> Steps(std::size_t count, std::size_t every, int from)
{
    std::vector<int> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = from + static_cast<int>(i / every) * ((i / every) % 2 == 0 ? 1 : -3);
    return values;
}

// A small JSON reader: enough to check that the document parses and to
// walk it.
struct Json
{
    enum Kind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    // An absent key reads as a Null value, and so does a key of something that is not an object,
    // so lookups can be chained without a check at each step. To tell an absent field from one
    // that is null, count the key in fields.
    const Json& operator[](const std::string& key) const
    {
        // Static because the reference returned must outlive the call.
        static const Json missing;
        const auto it = fields.find(key);
        return it != fields.end() ? it->second : missing;
    }
};

// A recursive-descent reader over one position, m_at, that only moves forward. Value looks at the
// first character and calls itself for the members of arrays and objects. A false from any step is
// passed straight up, and the target may then be partly filled, so a document is usable only after
// Parse returned true.
class JsonParser
{
public:
    explicit JsonParser(const std::string& text)
        : m_text(text)
    {
    }

    // False when the text is not exactly one JSON value.
    bool Parse(Json& value)
    {
        if (!Value(value))
            return false;
        // Whitespace after the value, such as a final newline, is allowed; a second document
        // behind the first is not.
        Space();
        return m_at == m_text.size();
    }

private:
    void Space()
    {
        // The cast matters: isspace is undefined for a negative char, which a byte above 0x7F can
        // be.
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    // Skips whitespace before it compares, and that skip stays even when the character does not
    // match. This is harmless between tokens, where whitespace has no meaning.
    bool Take(char c)
    {
        Space();
        if (m_at < m_text.size() && m_text[m_at] == c)
        {
            ++m_at;
            return true;
        }
        return false;
    }
    bool Word(const char* word)
    {
        const std::string w = word;
        // compare clips at the end of the text, so a cut-off word simply fails to match. m_at then
        // stays where it was, and the caller can try the next word.
        if (m_text.compare(m_at, w.size(), w) != 0)
            return false;
        m_at += w.size();
        return true;
    }
    bool StringValue(std::string& out)
    {
        if (!Take('"'))
            return false;
        // Stops at the first quote that is not escaped, because an escaped one is consumed
        // together with its backslash in the body. When the text ends first, the closing Take
        // fails and the string is refused.
        while (m_at < m_text.size() && m_text[m_at] != '"')
        {
            char c = m_text[m_at++];
            // JSON forbids raw control characters in a string, so a line break or tab that was
            // printed without escaping fails the parse.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '\\')
            {
                if (m_at >= m_text.size())
                    return false;
                const char e = m_text[m_at++];
                if (e == 'u')
                {
                    if (m_at + 4 > m_text.size())
                        return false;
                    c = static_cast<char>(std::strtol(m_text.substr(m_at, 4).c_str(), nullptr, 16));
                    m_at += 4;
                }
                else if (e == 'n')
                    c = '\n';
                else if (e == 't')
                    c = '\t';
                else if (e == '"' || e == '\\' || e == '/')
                    c = e;
                else
                    return false;
            }
            out += c;
        }
        return Take('"');
    }
    // Expects a fresh Json: items are appended, fields are added, and null leaves kind at its
    // default.
    bool Value(Json& v)
    {
        Space();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{')
        {
            v.kind = Json::Object;
            ++m_at;
            // The empty object is handled ahead of the loop, which demands a member on each pass.
            // For the same reason a comma before the closing brace fails: no key follows it.
            if (Take('}'))
                return true;
            do
            {
                std::string key;
                Json item;
                // The order of the tests is the grammar: key, colon, value. A key that already
                // exists is refused too, so a field printed twice in one object fails the test
                // instead of hiding behind the first.
                if (!StringValue(key) || !Take(':') || !Value(item) || v.fields.count(key) != 0)
                    return false;
                v.fields.emplace(key, std::move(item));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[')
        {
            v.kind = Json::Array;
            ++m_at;
            if (Take(']'))
                return true;
            do
            {
                // The element is added first and then parsed in place. The reference stays valid
                // during the recursion, since nested values grow the element's own lists and not
                // this one.
                v.items.emplace_back();
                if (!Value(v.items.back()))
                    return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"')
        {
            v.kind = Json::String;
            return StringValue(v.text);
        }
        if (Word("null"))
            return true;
        if (Word("true") || Word("false"))
        {
            v.kind = Json::Bool;
            // m_at now stands just behind the word, whose last two letters tell which one matched:
            // "ue" for true, "se" for false.
            v.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
            return true;
        }
        // A number: -?digits[.digits][e[+-]digits]
        const std::size_t start = m_at;
        if (m_text[m_at] == '-')
            ++m_at;
        const std::size_t digits = m_at;
        while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
        // At least one digit is required. Text that starts no known kind of value also ends up
        // here and is refused.
        if (m_at == digits)
            return false;
        if (m_at < m_text.size() && m_text[m_at] == '.')
        {
            ++m_at;
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at])))
                ++m_at;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E'))
        {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at])))
                ++m_at;
        }
        v.kind = Json::Number;
        v.number = std::strtod(m_text.substr(start, m_at - start).c_str(), nullptr);
        return true;
    }

    // A reference, not a copy, so the text must outlive the parser. The tests parse with a
    // temporary over the output of a run that is still in scope.
    const std::string& m_text;
    std::size_t m_at = 0;
};

// The text summary's block of one name ("PATH  (" or "PATH channel N  (").
std::string Block(const std::string& out, const std::string& name)
{
    // The two spaces and the bracket belong to the search, so the name of a file with several
    // channels does not match the heading of one of its channels. The block ends before the next
    // blank line, or at the end of the output; an empty result means that the heading was not
    // found.
    const std::size_t at = out.find(name + "  (");
    if (at == std::string::npos)
        return "";
    const std::size_t end = out.find("\n\n", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string Narrow(const std::wstring& text)
{
    // Cuts each wide character to one byte, which is right for ASCII text only.
    return std::string(text.begin(), text.end());
}

} // namespace

TEST(VqxmarkChannels, MarksAnExtensibleMonoFileAsItsPlainFormat)
{
    // The same values go out under two tags, both in an extensible header. The summary must name
    // each tag and add "(extensible)", while the marks must depend on the values alone.
    ScratchFolder folder;
    const std::vector<int> values = Steps(5000, 7, -100);
    const struct
    {
        const wchar_t* name;
        std::uint16_t tag;
        const char* format;
    } cases[] = {
        {L"pcm.wav", 1, "(16-bit PCM (extensible), mono, 1000 Hz)"},
        {L"b370.wav", 0xB370, "(16-bit tag 0xB370 (extensible), mono, 1000 Hz)"},
    };
    for (const auto& c : cases)
    {
        const std::wstring input = folder.File(c.name);
        WriteBytes(input, WavBytes({.tag = c.tag, .extensible = true}, Interleaved16({values})));
        const ToolRun run = RunVqxmark({input}, folder.Path());
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_NE(run.out.find(c.format), std::string::npos) << run.out;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the two byte lists.
        EXPECT_TRUE(ReadBytes(input + L".marks") == ReferenceMarks(values));
    }
}

TEST(VqxmarkChannels, MarksEachChannelInItsOwnFileOrOnlyTheOneAskedFor)
{
    ScratchFolder folder;
    // Run 13999 of the first channel is -41997, which Interleaved16 cuts to 16 bits. Neighbouring
    // runs differ by 55997 at most, less than 65536, so the cut values still change exactly where
    // the ints do, and the reference can be made from the ints.
    const std::vector<std::vector<int>> channels = {Steps(70001, 5, 0), Steps(70001, 11, 300)};
    const std::wstring input = folder.File(L"stereo.wav");
    WriteBytes(input, WavBytes({.channels = 2, .rate = 8000}, Interleaved16(channels)));

    const ToolRun run = RunVqxmark({input}, folder.Path());
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    for (int c = 0; c < 2; ++c)
    {
        // Channels are numbered from 1 in file names, headings and the --channel option, but from
        // 0 in the vectors here.
        const std::wstring marks = input + L".ch" + std::to_wstring(c + 1) + L".marks";
        const auto reference = ReferenceMarks(channels[c]);
        EXPECT_TRUE(ReadBytes(marks) == reference) << c;
        const std::string block = Block(run.out, Narrow(input) + " channel " + std::to_string(c + 1));
        ASSERT_NE(block, "") << run.out;
        EXPECT_NE(block.find("(16-bit PCM, 2 channels, 8000 Hz; the filter is given 16-bit values)"), std::string::npos)
            << block;
        // Counted per channel: each has 70001 values, and the total further down adds both to
        // 140002.
        EXPECT_EQ(SummaryNumber(block, "values read"), 70001);
        EXPECT_EQ(SummaryNumber(block, "changes"), std::count(reference.begin(), reference.end(), 127));
        EXPECT_NE(block.find("marks          " + Narrow(marks)), std::string::npos) << block;
    }
    EXPECT_NE(run.out.find("total: 1 files, 2 channels, 140002 values"), std::string::npos) << run.out;
    // The exact listing also shows that no file was left under the plain .marks name.
    EXPECT_EQ(FilesIn(folder.Path()),
              (std::vector<std::wstring>{L"stereo.wav", L"stereo.wav.ch1.marks", L"stereo.wav.ch2.marks"}));

    // One channel only, to its own file or to -o.
    DeleteFileW((input + L".ch1.marks").c_str());
    DeleteFileW((input + L".ch2.marks").c_str());
    // Both mark files were deleted first, so the one compared below must come from this run. The
    // listing after the next run shows that the first channel's file did not come back.
    const ToolRun second = RunVqxmark({input, L"--channel", L"2"}, folder.Path());
    ASSERT_EQ(second.exitCode, 0u) << second.err;
    EXPECT_TRUE(ReadBytes(input + L".ch2.marks") == ReferenceMarks(channels[1]));
    // Equal first and last positions mean that the first run printed its total once; the check on
    // its figures above has already shown that it is there.
    EXPECT_EQ(run.out.find("total:"), run.out.rfind("total:"));
    const ToolRun named = RunVqxmark(
        {input, L"--channel", L"1", L"-o", folder.File(L"first.marks"), L"--plot", folder.File(L"first.svg")},
        folder.Path());
    ASSERT_EQ(named.exitCode, 0u) << named.err;
    EXPECT_TRUE(ReadBytes(folder.File(L"first.marks")) == ReferenceMarks(channels[0]));
    // The plot's title names the channel drawn.
    const auto svg = ReadBytes(folder.File(L"first.svg"));
    EXPECT_NE(std::string(svg.begin(), svg.end()).find(">" + Narrow(input) + " channel 1</text>"), std::string::npos);
    DeleteFileW(folder.File(L"first.svg").c_str());
    // The file of channel 1 is missing here because -o sends its marks to first.marks instead. The
    // file of channel 2 is left from the run before.
    EXPECT_EQ(FilesIn(folder.Path()),
              (std::vector<std::wstring>{L"first.marks", L"stereo.wav", L"stereo.wav.ch2.marks"}));

    // What cannot name one file, and a channel the file lacks.
    const struct
    {
        std::vector<std::wstring> args;
        const char* says;
    } refused[] = {
        {{input, L"-o", folder.File(L"x.marks")},
         ": -o names one file, but it has 2 channels: give --channel N as well"},
        {{input, L"--plot", folder.File(L"x.svg")},
         ": --plot names one file, but it has 2 channels: give --channel N as well"},
        {{input, L"--events", folder.File(L"x.csv")},
         ": --events names one file, but it has 2 channels: give --channel N as well"},
        {{input, L"--channel", L"3"}, ": it has no channel 3: it has 2 channels"},
    };
    for (const auto& c : refused)
    {
        const ToolRun r = RunVqxmark(c.args, folder.Path());
        EXPECT_EQ(r.exitCode, 1u);
        // The whole error output is compared, so the refusal has to appear once for the file and
        // not once per channel.
        EXPECT_EQ(r.err, "vqxmark: " + Narrow(input) + c.says + "\n");
    }
    // Still the three files listed before: a refused run must not leave an output behind, not even
    // an empty one.
    EXPECT_EQ(FilesIn(folder.Path()).size(), 3u);
}

// The values of one channel as they are stored, each widened without a
// sign: one value equals another exactly when its bits do.
std::vector<std::int64_t> StoredValues(const std::vector<std::uint8_t>& data, unsigned channels, unsigned bytes,
                                       unsigned channel)
{
    std::vector<std::int64_t> values;
    // Starts at the channel's place in the first frame and moves on by whole frames: for channel 1
    // of two with 3 bytes each, at 3, 9, 15. An incomplete value at the end is left out.
    for (std::size_t at = channel * bytes; at + bytes <= data.size(); at += channels * bytes)
    {
        std::int64_t value = 0;
        for (unsigned b = 0; b < bytes; ++b)
            value |= std::int64_t(data[at + b]) << (8 * b);
        values.push_back(value);
    }
    return values;
}

// Runs of stored patterns, different in every channel, with +0.0 beside -0.0.
std::vector<std::uint8_t> Recording(unsigned channels, unsigned bytes, std::size_t frames)
{
    std::vector<std::uint8_t> data(frames * channels * bytes);
    for (std::size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
        {
            // Runs last 3 frames in channel 0 and 7 in channel 1, so marks taken from the wrong
            // channel do not match.
            const std::uint32_t step = static_cast<std::uint32_t>(f / (3 + 4 * c));
            // The steps take turns: all bits zero, only the top bit set, then a pattern that
            // varies with the step. As a 32-bit float the first two are +0.0 and -0.0, equal as
            // numbers but different as bits. In one byte, step 512 gives 0 and merges with step
            // 513; that does no harm, because the reference is made from the stored bytes.
            const std::uint32_t value = step % 3 == 0   ? 0u
                                        : step % 3 == 1 ? 0x80u << (8 * (bytes - 1))
                                                        : step * 0x9E37u;
            for (unsigned b = 0; b < bytes; ++b)
                data[(f * channels + c) * bytes + b] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    return data;
}

// The formats the filter takes only through the signal adapter are marked
// with the marks of their original values, the summary naming the format
// and the width the filter was given; what the adapter cannot map is
// refused once per file, in words that name the format.
TEST(VqxmarkChannels, MarksRecordingFormatsThroughTheAdapterAndRefusesTheRestNamingThem)
{
    ScratchFolder folder;
    const struct
    {
        const wchar_t* name;
        WavLayout layout;
        const char* format;
        // The width the filter receives, which can differ from the file's: 24-bit values are
        // handed over as 32-bit ones, while the 8-bit and 32-bit formats keep their width.
        int filterBits;
    } marked[] = {
        {L"24bit-stereo.wav", {.channels = 2, .bits = 24}, "(24-bit PCM, 2 channels, 1000 Hz;", 32},
        {L"pcm8-stereo.wav", {.channels = 2, .bits = 8}, "(8-bit PCM, 2 channels, 1000 Hz;", 8},
        {L"pcm32.wav", {.bits = 32}, "(32-bit PCM, mono, 1000 Hz;", 32},
        {L"float.wav", {.tag = 3, .bits = 32, .extensible = true}, "(32-bit float (extensible), mono, 1000 Hz;", 32},
        {L"mulaw.wav", {.tag = 7, .bits = 8}, "(8-bit mu-law, mono, 1000 Hz;", 8},
    };
    for (const auto& c : marked)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const unsigned bytes = c.layout.bits / 8;
        const std::vector<std::uint8_t> data = Recording(c.layout.channels, bytes, 3000);
        const std::wstring input = folder.File(c.name);
        WriteBytes(input, WavBytes(c.layout, data));
        // The channel count doubles as the number of the last channel: 2 for a stereo file, 1 for
        // a mono one.
        const ToolRun run = RunVqxmark({input, L"--channel", std::to_wstring(c.layout.channels)}, folder.Path());
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        // Asking a mono file for its channel 1 is accepted and leaves the output name without a
        // channel part.
        const std::wstring marks = c.layout.channels > 1 ? input + L".ch2.marks" : input + L".marks";
        EXPECT_TRUE(ReadBytes(marks) ==
                    ReferenceMarks(StoredValues(data, c.layout.channels, bytes, c.layout.channels - 1)));
        EXPECT_NE(run.out.find(c.format), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("the filter is given " + std::to_string(c.filterBits) + "-bit values)"),
                  std::string::npos)
            << run.out;
        const ToolRun json =
            RunVqxmark({input, L"--channel", std::to_wstring(c.layout.channels), L"--json"}, folder.Path());
        ASSERT_EQ(json.exitCode, 0u) << json.err;
        EXPECT_NE(json.out.find("\"filterBits\": " + std::to_string(c.filterBits)), std::string::npos) << json.out;
        // One width: the one the filter is given, not also the file's.
        EXPECT_EQ(json.out.find("\"filterBits\""), json.out.rfind("\"filterBits\"")) << json.out;
    }

    const struct
    {
        const wchar_t* name;
        // The compressed layouts state blockAlign themselves, because 4 or 0 bits per value do not
        // make a frame of whole bytes.
        WavLayout layout;
        const char* says;
    } refused[] = {
        {L"24bit-ext.wav",
         {.tag = 0xB370, .bits = 24, .extensible = true},
         ": 24-bit tag 0xB370 (extensible): values of 8, 16 or 32 bits only, not marked\n"},
        {L"double.wav", {.tag = 3, .bits = 64}, ": 64-bit float: wider than the filter's 32 bits, not marked\n"},
        {L"adpcm.wav", {.tag = 0x0011, .bits = 4, .blockAlign = 256}, ": IMA ADPCM: compressed, not marked\n"},
        {L"adpcm-ext.wav",
         {.tag = 0x0002, .bits = 4, .blockAlign = 256, .extensible = true},
         ": Microsoft ADPCM (extensible): compressed, not marked\n"},
        {L"gsm.wav", {.tag = 0x0031, .bits = 0, .blockAlign = 65}, ": GSM 6.10: compressed, not marked\n"},
        {L"mp3.wav", {.tag = 0x0055, .channels = 2, .bits = 0, .blockAlign = 1}, ": MP3: compressed, not marked\n"},
    };
    const std::size_t before = FilesIn(folder.Path()).size();
    for (const auto& c : refused)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const std::wstring input = folder.File(c.name);
        // The content is mere filler, since the refusal has to follow from the format in the
        // header.
        WriteBytes(input, WavBytes(c.layout, std::vector<std::uint8_t>(1024, 7)));
        const ToolRun run = RunVqxmark({input}, folder.Path());
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.err, "vqxmark: " + Narrow(input) + c.says);
        EXPECT_EQ(run.out, "");
    }
    // Each refused case adds its own input file and nothing else, so no marks file was begun.
    EXPECT_EQ(FilesIn(folder.Path()).size(), before + std::size(refused));
}

// Recordings sox wrote (a test fixture makes them; VQX_SOX_RECORDINGS names
// their folder): every channel marked as its stored values, the width the
// filter was given in --json, or the format refused by its name.
TEST(VqxmarkChannels, MarksWhatSoxRecordsOrRefusesItsFormatByName)
{
    const char* recordings = std::getenv("VQX_SOX_RECORDINGS");
    // Skipped, not failed, so the suite still runs on a machine without sox.
    if (recordings == nullptr)
        GTEST_SKIP() << "no recordings: sox is not installed";
    const struct
    {
        const char* name;
        // Stays 0 for the refused formats, where it is not read: the loop moves on before it would
        // be compared.
        int filterBits;
        const char* refusal;
    } cases[] = {
        {"u8-stereo.wav", 8, nullptr},
        {"s16-stereo.wav", 16, nullptr},
        {"s24-stereo.wav", 32, nullptr},
        {"s32-mono.wav", 32, nullptr},
        {"f32-stereo.wav", 32, nullptr},
        {"mulaw.wav", 8, nullptr},
        {"alaw-stereo.wav", 8, nullptr},
        {"f64.wav", 0, "64-bit float: wider than the filter's 32 bits, not marked"},
        {"ima-adpcm.wav", 0, "IMA ADPCM: compressed, not marked"},
        {"ms-adpcm.wav", 0, "Microsoft ADPCM: compressed, not marked"},
        {"gsm.wav", 0, "GSM 6.10: compressed, not marked"},
    };
    ScratchFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::wstring name(c.name, c.name + std::strlen(c.name));
        const std::vector<std::uint8_t> bytes =
            ReadBytes(std::wstring(recordings, recordings + std::strlen(recordings)) + L"\\" + name);
        RecordingFile file;
        // The file is read here by the test's own helper, which supplies the channel count and the
        // stored values that the tool's marks are compared with.
        ASSERT_TRUE(ReadRecordingFile(bytes, file));
        const std::wstring input = folder.File(name);
        // The tool writes its marks beside the input, so it works on a copy and the shared
        // recordings folder stays as it was.
        WriteBytes(input, bytes);
        const ToolRun run = RunVqxmark({input, L"--json"}, folder.Path());
        if (c.refusal != nullptr)
        {
            EXPECT_EQ(run.exitCode, 1u);
            EXPECT_NE(run.err.find(std::string(": ") + c.refusal + "\n"), std::string::npos) << run.err;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_NE(run.out.find("\"filterBits\": " + std::to_string(c.filterBits)), std::string::npos) << run.out;
        for (unsigned channel = 0; channel < file.channels; ++channel)
        {
            const std::wstring marks =
                file.channels > 1 ? input + L".ch" + std::to_wstring(channel + 1) + L".marks" : input + L".marks";
            const std::vector<std::int64_t> values = StoredChannelValues(file, channel);
            // A recording that came out empty or nearly so would match its reference without
            // proving much, so a minimum length is required first.
            ASSERT_LT(1000u, values.size());
            EXPECT_TRUE(ReadBytes(marks) == ReferenceMarks(values)) << "channel " << channel + 1;
        }
    }
}

TEST(VqxmarkJson, PrintsTheSameFiguresAsTheTextAsOneDocument)
{
    ScratchFolder folder;
    const std::wstring stereo = folder.File(L"stereo.wav");
    WriteBytes(stereo, WavBytes({.channels = 2}, Interleaved16({Steps(3000, 4, 1), Steps(3000, 9, -5)})));
    const std::wstring mono = folder.File(L"mono file.wav");
    // A run as long as the file: the value is 8 a thousand times.
    WriteBytes(mono, WavBytes({}, Interleaved16({Steps(1000, 1000, 8)}))); // no change at all
    // This name is never written to disk. The failure must set the exit code to 1 and still leave
    // the two good files summarised.
    const std::wstring missing = folder.File(L"missing.wav");
    const std::vector<std::wstring> inputs{stereo, mono, missing};

    // The text run is the yardstick: the JSON run gets the same inputs, and its fields are then
    // compared with the figures printed here.
    const ToolRun text = RunVqxmark(inputs, folder.Path());
    std::vector<std::wstring> jsonArgs = inputs;
    jsonArgs.push_back(L"--json");
    const ToolRun json = RunVqxmark(jsonArgs, folder.Path());
    EXPECT_EQ(text.exitCode, 1u);
    EXPECT_EQ(json.exitCode, text.exitCode);
    EXPECT_EQ(json.err, text.err);

    Json doc;
    ASSERT_TRUE(JsonParser(json.out).Parse(doc)) << json.out;
    const Json& summaries = doc["summaries"];
    ASSERT_EQ(summaries.kind, Json::Array);
    // Two entries for the stereo file, one for the mono file and one for the file that cannot be
    // opened.
    ASSERT_EQ(summaries.items.size(), 4u) << json.out;
    const struct
    {
        std::wstring input;
        int channel; // 0: null
        bool ok;
    } expected[] = {{stereo, 1, true}, {stereo, 2, true}, {mono, 0, true}, {missing, 0, false}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        const Json& s = summaries.items[i];
        EXPECT_EQ(s["input"].text, Narrow(expected[i].input));
        EXPECT_EQ(s["ok"].boolean, expected[i].ok);
        if (expected[i].channel == 0)
            EXPECT_EQ(s["channel"].kind, Json::Null);
        else
            EXPECT_EQ(s["channel"].number, expected[i].channel);
        if (!expected[i].ok)
        {
            // The error in the entry must be wording that the text run printed as well. The absent
            // fields are counted in the map, because reading them through operator[] would answer
            // Null either way.
            EXPECT_NE(text.err.find(s["error"].text), std::string::npos) << s["error"].text;
            // A file that could not be opened has no format fields, not invented ones.
            for (const char* field : {"channels", "sampleRate", "bitsPerSample", "formatTag", "filterBits"})
                EXPECT_EQ(s.fields.count(field), 0u) << field;
            continue;
        }
        // The format's numbers beside its text.
        EXPECT_EQ(s["channels"].number, expected[i].channel != 0 ? 2 : 1);
        EXPECT_EQ(s["sampleRate"].number, 1000);
        EXPECT_EQ(s["bitsPerSample"].number, 16);
        EXPECT_EQ(s["formatTag"].number, 1);
        EXPECT_EQ(s["filterBits"].number, 16);
        // Rebuilds the heading Block looks for: the path alone for one channel, the path with "
        // channel N" for several.
        const std::string name = Narrow(expected[i].input) +
                                 (expected[i].channel != 0 ? " channel " + std::to_string(expected[i].channel) : "");
        const std::string block = Block(text.out, name);
        ASSERT_NE(block, "") << text.out;
        EXPECT_NE(block.find("(" + s["format"].text), std::string::npos);
        const std::string width = std::to_string(static_cast<int>(s["filterBits"].number));
        // The summary takes one of two forms: the bracket closes right after the format, or a note
        // on the width given to the filter follows it. Either will do, but a note must name the
        // width that the JSON gives.
        EXPECT_TRUE(block.find("(" + s["format"].text + ")") != std::string::npos ||
                    block.find("the filter is given " + width + "-bit values)") != std::string::npos)
            << block;
        EXPECT_NE(block.find("marks          " + s["marks"].text + "\n"), std::string::npos);
        EXPECT_EQ(s["values"].number, SummaryNumber(block, "values read"));
        EXPECT_EQ(s["changes"].number, SummaryNumber(block, "changes"));
        EXPECT_EQ(s["samples"].number, SummaryNumber(block, "samples"));
        char ratio[32];
        // The text shows three decimals, so the JSON number is rounded in the same way before the
        // two are compared.
        std::snprintf(ratio, sizeof ratio, "%.3f %%", s["changePercent"].number);
        EXPECT_NE(block.find(std::string("change ratio   ") + ratio), std::string::npos) << block;
        for (const char* edge : {"firstChange", "lastChange"})
        {
            const Json& change = s[edge];
            const std::string label = std::string(edge) == "firstChange" ? "first change   " : "last change    ";
            // A channel without a change has null for both edges in the JSON and the word "none"
            // in the text.
            if (change.kind == Json::Null)
            {
                EXPECT_NE(block.find(label + "none"), std::string::npos) << block;
                continue;
            }
            EXPECT_EQ(change["index"].number, change["value"].number);
            char line[96];
            // The reader keeps every number as a double, so the index is printed without decimals
            // to match the integer in the text.
            std::snprintf(line, sizeof line, "at index %.0f, %.6f s", change["index"].number, change["seconds"].number);
            EXPECT_NE(block.find(label + line), std::string::npos) << line << " in\n" << block;
        }
    }
    const Json& total = doc["total"];
    EXPECT_EQ(total["files"].number, 3);
    EXPECT_EQ(total["failed"].number, 1);
    // 2 for the stereo file, 1 for the mono file and 1 for the missing one, which counts as a
    // channel but adds no values: 2 * 3000 + 1000 = 7000.
    EXPECT_EQ(total["channels"].number, 4);
    EXPECT_EQ(total["values"].number, 7000);
    EXPECT_NE(text.out.find("total: 3 files (1 failed), 4 channels, 7000 values, " +
                            std::to_string(static_cast<long long>(total["changes"].number)) + " changes"),
              std::string::npos)
        << text.out;
    // Memory use varies from run to run, so only its presence as a positive number is checked.
    EXPECT_GT(doc["peakMemoryBytes"].number, 0);

    // A run that fails nothing, and the usage codes stay as they are.
    const ToolRun good = RunVqxmark({mono, L"--json"}, folder.Path());
    EXPECT_EQ(good.exitCode, 0u);
    Json one;
    EXPECT_TRUE(JsonParser(good.out).Parse(one)) << good.out;
    EXPECT_EQ(one["summaries"].items.size(), 1u);

    // A file the filter refuses still has the numbers its header gave.
    const std::wstring refused = folder.File(L"24bit.wav");
    // 300 bytes make 100 whole values of 24 bits, so the data is well formed and the refusal is
    // about the format.
    WriteBytes(refused, WavBytes({.tag = 0xB370, .rate = 44100, .bits = 24}, std::vector<std::uint8_t>(300, 1)));
    const ToolRun refusedRun = RunVqxmark({refused, L"--json"}, folder.Path());
    EXPECT_EQ(refusedRun.exitCode, 1u);
    Json r;
    ASSERT_TRUE(JsonParser(refusedRun.out).Parse(r)) << refusedRun.out;
    // at throws when the list is empty, which fails the test cleanly where an index would be
    // undefined.
    const Json& entry = r["summaries"].items.at(0);
    EXPECT_FALSE(entry["ok"].boolean);
    EXPECT_EQ(entry["formatTag"].number, 0xB370);
    EXPECT_EQ(entry["bitsPerSample"].number, 24);
    EXPECT_EQ(entry["sampleRate"].number, 44100);
    EXPECT_EQ(entry["channels"].number, 1);
    // A refused file has no width given to the filter, so the field must be absent and not 0.
    EXPECT_EQ(entry.fields.count("filterBits"), 0u);
    // Asking for JSON and for quiet together is a usage error with code 2, distinct from the 1 of
    // a file that failed.
    EXPECT_EQ(RunVqxmark({mono, L"--json", L"--quiet"}, folder.Path()).exitCode, 2u);
}
