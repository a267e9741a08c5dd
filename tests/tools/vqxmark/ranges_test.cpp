// vqxmark -j on one large input: ranges of whole values (whole frames), each
// in a graph of its own and fed the value before it, so that the marks are
// byte for byte those of one graph over the whole file, the summary is the
// whole file's, and the marks at the ranges' edges are right both where the
// signal changes there and where it does not.

#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace VqxMarkTest;

namespace
{

// 16-bit values in steps, and at the edges of the ranges of a plan of
// pieces (range i starts at value values x i / pieces) alternately a change
// on the edge with none after it, and none on the edge with one after it:
// a range that started without its predecessor would mark both wrong (the
// first value of a stream repeats the mark of the second).
std::vector<int> EdgeSignal(std::size_t values, std::size_t pieces, int salt)
{
    std::vector<int> v(values);
    for (std::size_t i = 0; i < values; ++i)
        v[i] = static_cast<int>((i / 997) % 200) + salt;
    for (std::size_t k = 1; k < pieces; ++k)
    {
        const std::size_t edge = values * k / pieces;
        if (k % 2 == 1)
            v[edge] = v[edge + 1] = 5000 + static_cast<int>(k);
        else
        {
            v[edge - 1] = v[edge] = 6000 + static_cast<int>(k);
            v[edge + 1] = 7000;
        }
    }
    return v;
}

// The marks at an edge as they must be.
void ExpectEdges(const std::vector<std::uint8_t>& marks, std::size_t values, std::size_t pieces)
{
    for (std::size_t k = 1; k < pieces; ++k)
    {
        const std::size_t edge = values * k / pieces;
        SCOPED_TRACE("edge " + std::to_string(k) + " at value " + std::to_string(edge));
        ASSERT_GT(marks.size(), edge + 1);
        EXPECT_EQ(marks[edge], k % 2 == 1 ? 127 : 128);
        EXPECT_EQ(marks[edge + 1], k % 2 == 1 ? 128 : 127);
    }
}

// The --json document without the times and the names that differ between two runs.
std::string Figures(const std::string& json)
{
    std::string kept;
    for (const char* key : {"\"values\": ", "\"changes\": ", "\"firstChange\": ", "\"lastChange\": "})
    {
        for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1))
            kept += json.substr(at, json.find_first_of(",}", at) - at) + ";";
    }
    return kept;
}

} // namespace

TEST(VqxmarkRanges, OneLargeFileInRangesMarksAsOneGraph)
{
    ScratchFolder folder;
    // Three ranges of at least 64 MiB of input: 202 MB of 16-bit values.
    constexpr std::size_t kValues = 101000000, kPieces = 3;
    const std::vector<int> values = EdgeSignal(kValues, kPieces, 0);
    const std::wstring input = folder.File(L"long.wav");
    WriteBytes(input, WavBytes({}, ValueBytes(values, 2)));

    const ToolRun one = RunVqxmark({input, L"-j", L"1", L"--json", L"-o", folder.File(L"one.marks")}, folder.Path());
    const ToolRun ranges =
        RunVqxmark({input, L"-j", L"3", L"--json", L"-o", folder.File(L"ranges.marks")}, folder.Path());
    ASSERT_EQ(one.exitCode, 0u) << one.err;
    ASSERT_EQ(ranges.exitCode, 0u) << ranges.err;
    EXPECT_EQ(ranges.err, "");
    const std::vector<std::uint8_t> marks = ReadBytes(folder.File(L"ranges.marks"));
    EXPECT_TRUE(marks == ReadBytes(folder.File(L"one.marks")));
    ExpectEdges(marks, kValues, kPieces);
    // The summary is the whole file's; the graphs at once are the ranges'.
    EXPECT_EQ(Figures(ranges.out), Figures(one.out));
    EXPECT_NE(ranges.out.find("\"graphsAtOnce\": 3"), std::string::npos) << ranges.out;
    EXPECT_NE(one.out.find("\"graphsAtOnce\": 1"), std::string::npos) << one.out;
    // Nothing left beside the marks: no temporary file of a range.
    EXPECT_EQ(FilesIn(folder.Path()).size(), 3u);
}

TEST(VqxmarkRanges, ChannelsOfAFileInRangesOfWholeFrames)
{
    ScratchFolder folder;
    // Two ranges of whole stereo frames (136 MB) for each channel's graphs:
    // four graphs, two per channel.
    constexpr std::size_t kFrames = 34000000, kPieces = 2;
    const std::vector<int> left = EdgeSignal(kFrames, kPieces, 0);
    std::vector<int> right = EdgeSignal(kFrames, 3, 11); // its own edges: none at the ranges'
    std::vector<int> frames(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
    {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
    const std::wstring input = folder.File(L"stereo.wav");
    WriteBytes(input, WavBytes({.channels = 2}, ValueBytes(frames, 2)));
    frames = {};

    const ToolRun ranges = RunVqxmark({input, L"-j", L"4", L"--json"}, folder.Path());
    ASSERT_EQ(ranges.exitCode, 0u) << ranges.err;
    EXPECT_NE(ranges.out.find("\"graphsAtOnce\": 4"), std::string::npos) << ranges.out;
    std::vector<std::uint8_t> marks[2] = {ReadBytes(input + L".ch1.marks"), ReadBytes(input + L".ch2.marks")};
    ExpectEdges(marks[0], kFrames, kPieces);
    const ToolRun one = RunVqxmark({input, L"-j", L"1", L"--json"}, folder.Path());
    ASSERT_EQ(one.exitCode, 0u) << one.err;
    EXPECT_TRUE(marks[0] == ReadBytes(input + L".ch1.marks"));
    EXPECT_TRUE(marks[1] == ReadBytes(input + L".ch2.marks"));
    EXPECT_EQ(Figures(ranges.out), Figures(one.out));
}

// --events with -j: each range lists its own changes, fed the value before
// it, and the one events file joins them in value order, committed with the
// marks: byte for byte the events of one graph, a change on a range's edge
// with its real previous value, a 24-bit file's values as the file holds
// them (through the signal adapter). Standard input is read once, in order:
// -j never splits it, however long its header says it is.
TEST(VqxmarkRanges, EventsOfAFileInRangesAreThoseOfOneGraphAndStandardInputStaysWhole)
{
    ScratchFolder folder;
    // Two ranges of at least 64 MiB of 24-bit values (135 MB).
    constexpr std::size_t kValues = 45000000, kPieces = 2;
    std::vector<int> values = EdgeSignal(kValues, kPieces, 0);
    for (int& v : values)
        v -= 100000; // negative 24-bit values: sign-extended for the filter, printed as they are
    const std::wstring input = folder.File(L"long.wav");
    std::vector<std::uint8_t> wav = WavBytes({.bits = 24}, ValueBytes(values, 3));
    WriteBytes(input, wav);

    const ToolRun one = RunVqxmark(
        {input, L"-j", L"1", L"--json", L"-o", folder.File(L"one.marks"), L"--events", folder.File(L"one.csv")},
        folder.Path());
    const ToolRun ranges = RunVqxmark(
        {input, L"-j", L"2", L"--json", L"-o", folder.File(L"ranges.marks"), L"--events", folder.File(L"ranges.csv")},
        folder.Path());
    ASSERT_EQ(one.exitCode, 0u) << one.err;
    ASSERT_EQ(ranges.exitCode, 0u) << ranges.err;
    EXPECT_NE(ranges.out.find("\"graphsAtOnce\": 2"), std::string::npos) << ranges.out;
    EXPECT_TRUE(ReadBytes(folder.File(L"ranges.marks")) == ReadBytes(folder.File(L"one.marks")));
    const std::vector<std::uint8_t> csv = ReadBytes(folder.File(L"ranges.csv"));
    const std::string events(csv.begin(), csv.end());
    EXPECT_TRUE(csv == ReadBytes(folder.File(L"one.csv"))) << csv.size() << " bytes";
    // The change on the edge, with the value before it from the other range.
    const std::size_t edge = kValues / kPieces;
    const std::string line = "\n" + std::to_string(edge) + "," + std::to_string(edge / 1000) + ".000," +
                             std::to_string(values[edge - 1]) + "," + std::to_string(values[edge]) + "\n";
    EXPECT_NE(events.find(line), std::string::npos) << line;
    EXPECT_EQ(static_cast<long long>(std::count(events.begin(), events.end(), '\n')) - 1,
              SummaryNumber(RunVqxmark({input, L"-o", folder.File(L"text.marks")}, folder.Path()).out, "changes"));
    EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::wstring>{L"long.wav", L"one.csv", L"one.marks", L"ranges.csv",
                                                                 L"ranges.marks", L"text.marks"}));

    // The same file through a pipe, its header's sizes finalised: one graph, the same marks.
    const ToolRun piped = RunVqxmarkWith({L"-", L"-j", L"4", L"--json", L"-o", folder.File(L"pipe.marks")},
                                         folder.Path(), {.input = std::move(wav), .pipeInput = true});
    ASSERT_EQ(piped.exitCode, 0u) << piped.err;
    EXPECT_NE(piped.out.find("\"graphsAtOnce\": 1"), std::string::npos) << piped.out;
    EXPECT_TRUE(ReadBytes(folder.File(L"pipe.marks")) == ReadBytes(folder.File(L"one.marks")));
}
