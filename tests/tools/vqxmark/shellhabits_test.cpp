// vqxmark and the habits of shells: wildcards expanded as Windows tools do,
// "-" for standard input and output, --opt=value, -O, -q, -v, and what
// --help and --version say.

#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

using namespace VqxMarkTest;

namespace
{

std::vector<int> Steps(std::size_t count, std::size_t hold, int base)
{
    std::vector<int> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = base + static_cast<int>((i / hold) % 9) * 37;
    return values;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A WAV file whose RIFF and data sizes are what a writer that streams puts there.
std::vector<std::uint8_t> StreamedWav(const std::vector<std::uint8_t>& data, std::uint32_t riffSize,
                                      std::uint32_t dataSize, std::uint16_t channels = 1)
{
    std::vector<std::uint8_t> bytes = WavBytes({.channels = channels}, data);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(4, riffSize);
    put(40, dataSize); // the plain layout: RIFF header, 16-byte fmt chunk, data chunk
    return bytes;
}

std::string Bytes(const std::vector<unsigned char>& marks)
{
    return std::string(marks.begin(), marks.end());
}

} // namespace

TEST(VqxmarkShell, ExpandsWildcardsAndNamesAPatternThatMatchesNothing)
{
    ScratchFolder folder;
    const std::vector<int> a = Steps(3000, 5, 0), b = Steps(2000, 3, 100);
    WriteBytes(folder.File(L"a.wav"), WavBytes({}, ValueBytes(a, 2)));
    WriteBytes(folder.File(L"B.wav"), WavBytes({}, ValueBytes(b, 2)));
    WriteBytes(folder.File(L"notes.txt"), {'x'});
    CreateDirectoryW(folder.File(L"folder.wav").c_str(), nullptr); // a folder is no match

    const ToolRun run = RunVqxmark({folder.File(L"*.wav")}, folder.Path());
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(ReadBytes(folder.File(L"a.wav.marks")) == ReferenceMarks(a));
    EXPECT_TRUE(ReadBytes(folder.File(L"B.wav.marks")) == ReferenceMarks(b));
    // In name order without regard to case.
    EXPECT_LT(run.out.find("a.wav  ("), run.out.find("B.wav  ("));
    EXPECT_NE(run.out.find("total: 2 files"), std::string::npos) << run.out;

    // A pattern without a match fails and says so; the other inputs still run.
    DeleteFileW(folder.File(L"a.wav.marks").c_str());
    const std::wstring none = folder.File(L"none*.wav");
    const ToolRun missing = RunVqxmark({none, folder.File(L"?.wav")}, folder.Path());
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_NE(missing.err.find("vqxmark: " + Narrow(none) + ": no file matches this pattern\n"), std::string::npos)
        << missing.err;
    EXPECT_TRUE(ReadBytes(folder.File(L"a.wav.marks")) == ReferenceMarks(a));
    EXPECT_NE(missing.out.find("total: 3 files (1 failed)"), std::string::npos) << missing.out;
}

TEST(VqxmarkShell, ReadsAWavFromAPipeAndWritesMarksToStandardOutput)
{
    ScratchFolder folder;
    const std::vector<int> values = Steps(300001, 7, -50);
    const std::vector<std::uint8_t> data = ValueBytes(values, 2);
    const std::string reference = Bytes(ReferenceMarks(values));
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> wav;
    } cases[] = {
        {"true sizes", WavBytes({}, data)},
        {"sizes 0", StreamedWav(data, 0, 0)},
        {"sizes all ones", StreamedWav(data, 0xFFFFFFFF, 0xFFFFFFFF)},
        {"sox's sizes", StreamedWav(data, 0x7FFFF024, 0x7FFFF000)},
        // RF64 from a pipe: the sizes of its ds64 chunk, the 32-bit ones all ones.
        {"RF64", Rf64Bytes({{"ds64", Ds64Content({4 + (8 + 28) + (8 + 16) + (8 + data.size()), data.size(), 0, {}})},
                            {"fmt ", FormatChunk({})},
                            {"data", data, 0xFFFFFFFF}})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Standard output holds the marks and nothing else; the summary goes to standard error.
        const ToolRun piped = RunVqxmarkWith({L"-", L"-o", L"-"}, folder.Path(), {.input = c.wav, .pipeInput = true});
        ASSERT_EQ(piped.exitCode, 0u) << piped.err;
        EXPECT_TRUE(piped.out == reference) << piped.out.size() << " bytes";
        EXPECT_EQ(SummaryNumber(piped.err, "values read"), static_cast<long long>(values.size())) << piped.err;
        EXPECT_NE(piped.err.find("marks          standard output"), std::string::npos) << piped.err;
        // To a file, with --opt=value.
        const ToolRun named = RunVqxmarkWith({L"-", L"--output=" + folder.File(L"pipe.marks")}, folder.Path(),
                                             {.input = c.wav, .pipeInput = true});
        ASSERT_EQ(named.exitCode, 0u) << named.err;
        EXPECT_TRUE(Bytes(ReadBytes(folder.File(L"pipe.marks"))) == reference);
    }
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"pipe.marks"});

    // Raw values, and one channel of a stereo stream.
    const ToolRun raw = RunVqxmarkWith({L"-", L"--raw", L"--bits=16", L"--rate=1000", L"-o", L"-", L"-q"},
                                       folder.Path(), {.input = data, .pipeInput = true});
    ASSERT_EQ(raw.exitCode, 0u) << raw.err;
    EXPECT_TRUE(raw.out == reference);
    EXPECT_EQ(raw.err, "");
    std::vector<int> frames;
    const std::vector<int> second = Steps(values.size(), 3, 9);
    for (std::size_t i = 0; i < values.size(); ++i)
        frames.insert(frames.end(), {values[i], second[i]});
    const std::vector<std::uint8_t> stereo = StreamedWav(ValueBytes(frames, 2), 0, 0, 2);
    const ToolRun channel =
        RunVqxmarkWith({L"-", L"-o", L"-", L"--channel", L"2"}, folder.Path(), {.input = stereo, .pipeInput = true});
    ASSERT_EQ(channel.exitCode, 0u) << channel.err;
    EXPECT_TRUE(channel.out == Bytes(ReferenceMarks(second)));

    // What a pipe cannot give.
    const struct
    {
        std::vector<std::wstring> args;
        std::vector<std::uint8_t> input;
        const char* says;
    } refused[] = {
        {{L"-", L"-o", L"-"}, stereo, "standard input is read once, but it has 2 channels: give --channel N"},
        {{L"-", L"-o", L"-", L"--plot", folder.File(L"p.svg")},
         StreamedWav(data, 0, 0),
         "--plot needs the signal's length"},
        {{L"-", L"-o", L"-"}, WavBytes({.declaredData = 700000}, data), "truncated"},
    };
    for (const auto& c : refused)
    {
        const ToolRun r = RunVqxmarkWith(c.args, folder.Path(), {.input = c.input, .pipeInput = true});
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("0x8043"), std::string::npos) << "the tool's own code says nothing: " << r.err;
    }
    // A raw stream that ends inside a value: the whole values marked, the rest said.
    std::vector<std::uint8_t> ragged = data;
    ragged.push_back(0x7F);
    const ToolRun tail = RunVqxmarkWith({L"-", L"--raw", L"--bits=16", L"--rate=1000", L"-o", L"-", L"-q"},
                                        folder.Path(), {.input = ragged, .pipeInput = true});
    ASSERT_EQ(tail.exitCode, 0u) << tail.err;
    EXPECT_TRUE(tail.out == reference);
    EXPECT_NE(tail.err.find("warning: its size is not whole values: 1 byte of a partial value at the end left out"),
              std::string::npos)
        << tail.err;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"pipe.marks"});
}

TEST(VqxmarkShell, TakesOptionsAsPeopleTypeThem)
{
    ScratchFolder folder;
    const std::vector<int> a = Steps(1000, 5, 0), b = Steps(1500, 2, 3);
    WriteBytes(folder.File(L"a.wav"), WavBytes({}, ValueBytes(a, 2)));
    WriteBytes(folder.File(L"b.wav"), WavBytes({}, ValueBytes(b, 2)));
    const std::wstring out = folder.File(L"out");
    CreateDirectoryW(out.c_str(), nullptr);

    // -O: each input's marks in the folder, named after it; -q: nothing on standard output.
    const ToolRun quiet =
        RunVqxmark({folder.File(L"a.wav"), folder.File(L"b.wav"), L"-O", out, L"-q", L"-j=2"}, folder.Path());
    EXPECT_EQ(quiet.exitCode, 2u) << "-j takes its value as the next argument only";
    const ToolRun dir =
        RunVqxmark({folder.File(L"a.wav"), folder.File(L"b.wav"), L"--output-dir=" + out, L"-q"}, folder.Path());
    ASSERT_EQ(dir.exitCode, 0u) << dir.err;
    EXPECT_EQ(dir.out, "");
    EXPECT_TRUE(ReadBytes(out + L"\\a.wav.marks") == ReferenceMarks(a));
    EXPECT_TRUE(ReadBytes(out + L"\\b.wav.marks") == ReferenceMarks(b));

    // -v: the graph as built, with its types and buffers, on standard error.
    const ToolRun verbose = RunVqxmark({folder.File(L"a.wav"), L"-v", L"-o", folder.File(L"v.marks")}, folder.Path());
    ASSERT_EQ(verbose.exitCode, 0u) << verbose.err;
    EXPECT_NE(verbose.err.find("Signal source.Output -> Velotra ChangeDetection.Input: audio, tag 0x0001, 1 "
                               "channel(s), 16 bits, 1000 Hz"),
              std::string::npos)
        << verbose.err;
    EXPECT_NE(verbose.err.find("Velotra ChangeDetection.Output -> Marks sink.Input: audio, tag 0xB370, 1 channel(s), "
                               "8 bits"),
              std::string::npos)
        << verbose.err;
    EXPECT_NE(verbose.err.find("; buffers "), std::string::npos);

    const struct
    {
        std::vector<std::wstring> args;
        const char* says;
    } refused[] = {
        {{L"a.wav", L"--quiet=yes"}, "vqxmark: --quiet takes no value\n"},
        {{L"a.wav", L"--rate="}, "--rate needs a whole number"},
        {{L"a.wav", L"-o", L"x", L"-O", L"d"}, "give one of them"},
        {{L"-"}, "standard input has no name to put its marks beside"},
        {{L"a.wav", L"--events", L"-"}, "only -o writes to standard output"},
    };
    for (const auto& c : refused)
    {
        const ToolRun r = RunVqxmark(c.args, folder.Path());
        EXPECT_EQ(r.exitCode, 2u);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(VqxmarkShell, HelpAndVersionSayWhatAUserNeeds)
{
    ScratchFolder folder;
    const ToolRun help = RunVqxmark({L"--help"}, folder.Path());
    EXPECT_EQ(help.exitCode, 0u);
    for (const char* part :
         {"Exit codes:\n  0 ", "\n  1 ", "\n  2 ", "\n  130 ", "\n  141 ", "  --strict ", "Examples:\n  vqxmark "})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;

    const ToolRun version = RunVqxmark({L"--version"}, folder.Path());
    EXPECT_EQ(version.exitCode, 0u);
    // The DLLs beside the tests are the registered ones, of the tool's own version.
    const std::string tool = version.out.substr(0, version.out.find('\n'));
    ASSERT_EQ(tool.rfind("vqxmark ", 0), 0u) << version.out;
    const std::string number = tool.substr(8);
    for (const wchar_t* dll : {L"VqxChangeDetection.dll", L"VqxComponents.dll"})
        EXPECT_NE(version.out.find(Narrow(dll) + " " + number + ": " + Narrow(BinaryFolder() + L"\\" + dll) + "\n"),
                  std::string::npos)
            << version.out;
    EXPECT_EQ(version.out.find("differs"), std::string::npos);
}

// A reader that closes standard output early (vqxmark -o - | head -c 100) is
// no failure to report: the run stops quietly, with the exit code a Unix
// tool gets from SIGPIPE.
TEST(VqxmarkShell, EndsQuietlyWhenTheReaderOfStandardOutputCloses)
{
    ScratchFolder folder;
    std::vector<int> values(300000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i / 3 % 1000);
    const std::wstring input = folder.File(L"in.wav");
    WriteBytes(input, WavBytes({}, ValueBytes(values, 2)));
    const std::vector<unsigned char> reference = ReferenceMarks(values);
    ToolIo head;
    head.headBytes = 100;

    const ToolRun marks = RunVqxmarkWith({input, L"-o", L"-", L"-q"}, folder.Path(), head);
    EXPECT_EQ(marks.exitCode, 141u);
    EXPECT_EQ(marks.err, "");
    EXPECT_EQ(marks.out, std::string(reference.begin(), reference.begin() + 100));
}

// -O with a folder that is not there: said once, before any graph runs.
TEST(VqxmarkShell, SaysOnceThatTheOutputFolderIsMissing)
{
    ScratchFolder folder;
    for (const wchar_t* name : {L"a.wav", L"b.wav", L"c.wav"})
        WriteBytes(folder.File(name), WavBytes({}, ValueBytes({1, 2, 2, 3}, 2)));
    const ToolRun run = RunVqxmark({L"*.wav", L"-O", L"no/such"}, folder.Path());
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.err, "vqxmark: -O no/such: no such folder; nothing was marked\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FilesIn(folder.Path()).size(), 3u);

    // A folder given with forward slashes names the marks in that style too.
    CreateDirectoryW(folder.File(L"out").c_str(), nullptr);
    CreateDirectoryW(folder.File(L"out\\marks").c_str(), nullptr);
    const ToolRun slashed = RunVqxmark({L"a.wav", L"-O", L"out/marks"}, folder.Path());
    EXPECT_EQ(slashed.exitCode, 0u) << slashed.err;
    EXPECT_NE(slashed.out.find("marks          out/marks/a.wav.marks\n"), std::string::npos) << slashed.out;
}

// Standard input keeps its header to read it twice, up to 16 MiB: a larger
// chunk before the data is refused saying what to do; the same file by its
// path is marked.
TEST(VqxmarkShell, AHeaderPastTheBoundOfStandardInputIsRefusedSayingWhatToDo)
{
    ScratchFolder folder;
    const std::vector<int> values{1, 1, 2, 3, 3};
    WavLayout layout;
    const std::vector<std::uint8_t> wav =
        RiffBytes({{"JUNK", std::vector<std::uint8_t>(17u << 20)},
                   {"fmt ", FormatChunk(layout)},
                   {"data", ValueBytes(std::vector<std::int32_t>(values.begin(), values.end()), 2)}});
    const ToolRun piped =
        RunVqxmarkWith({L"-", L"-o", folder.File(L"piped.marks")}, folder.Path(), {.input = wav, .pipeInput = true});
    EXPECT_EQ(piped.exitCode, 1u);
    EXPECT_NE(piped.err.find("its header runs past the first 16 MiB"), std::string::npos) << piped.err;
    EXPECT_NE(piped.err.find("give the file by its path"), std::string::npos) << piped.err;

    WriteBytes(folder.File(L"junk.wav"), wav);
    const ToolRun named = RunVqxmark({folder.File(L"junk.wav"), L"-q"}, folder.Path());
    EXPECT_EQ(named.exitCode, 0u) << named.err;
    EXPECT_TRUE(ReadBytes(folder.File(L"junk.wav.marks")) == ReferenceMarks(values));
}
