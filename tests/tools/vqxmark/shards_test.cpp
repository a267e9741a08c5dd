// vqxmark --join: the part files of a shard run joined into the marks file,
// and the parts removed only once it is in place, whatever interrupts the
// join; a retry after an interrupted join of several inputs; a part whose
// header was tampered with is refused in plain words.

#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

using namespace VqxMarkTest;

namespace
{

const std::vector<std::wstring> kRaw = {L"--raw", L"--bits", L"8", L"--rate", L"1000", L"--quiet"};

ToolRun Shard(const std::wstring& input, const std::wstring& folder)
{
    std::vector<std::wstring> args = {input, L"--shard", L"1/2"};
    args.insert(args.end(), kRaw.begin(), kRaw.end());
    ToolRun first = RunVqxmark(args, folder);
    args[2] = L"2/2";
    const ToolRun second = RunVqxmark(args, folder);
    EXPECT_EQ(second.exitCode, 0u) << second.err;
    return first;
}

std::vector<std::wstring> JoinArgs(const std::wstring& input)
{
    std::vector<std::wstring> args = {input, L"--join"};
    args.insert(args.end(), kRaw.begin(), kRaw.end());
    return args;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::uint8_t> Steps(std::size_t count, std::size_t width)
{
    std::vector<std::uint8_t> values(count);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i / width);
    return values;
}

std::vector<unsigned char> MarksOf(const std::vector<std::uint8_t>& values)
{
    return ReferenceMarks(std::vector<int>(values.begin(), values.end()));
}

FILETIME WriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return data.ftLastWriteTime;
}

bool operator==(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// An hour after the file's last write.
void WrittenLater(const std::wstring& path)
{
    const FILETIME now = WriteTime(path);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart += 3600ull * 10'000'000ull;
    const FILETIME later{time.LowPart, time.HighPart};
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
    CloseHandle(file);
}

} // namespace

TEST(VqxmarkShards, CtrlCDuringAJoinStopsBeforeTheCommitWithThePartsKeptOrFinishesAndSaysSo)
{
    ScratchFolder folder;
    // Two parts of 1 GiB each: the join takes far longer than Ctrl+C takes to arrive.
    WriteZeros(folder.File(L"long.raw"), 2ull << 30);
    const ToolRun sharded = Shard(L"long.raw", folder.Path());
    ASSERT_EQ(sharded.exitCode, 0u) << sharded.err;
    const std::wstring marks = folder.File(L"long.raw.marks");
    const std::vector<std::wstring> parts = {marks + L".part1of2", marks + L".part2of2"};
    ASSERT_TRUE(Exists(parts[0]) && Exists(parts[1]));

    ToolIo io;
    io.ownConsole = true;
    io.interruptAfterMs = 60000;
    io.readyToInterrupt = TemporaryFileIn; // the joined marks are being written
    const ToolRun join = RunVqxmarkWith(JoinArgs(L"long.raw"), folder.Path(), io);
    SCOPED_TRACE(join.err);
    EXPECT_FALSE(TemporaryFileIn(folder.Path()));
    if (join.exitCode == 130u)
    {
        // Stopped: nothing committed, every part kept, and said so.
        EXPECT_FALSE(Exists(marks));
        EXPECT_TRUE(Exists(parts[0]) && Exists(parts[1]));
        EXPECT_NE(join.err.find("their parts are kept"), std::string::npos);
        // A scheduler that retries on 130 finds the parts and finishes the join.
        const ToolRun again = RunVqxmark(JoinArgs(L"long.raw"), folder.Path());
        EXPECT_EQ(again.exitCode, 0u) << again.err;
    }
    else
    {
        // Finished: committed, parts removed, a success, and said so.
        EXPECT_EQ(join.exitCode, 0u);
        EXPECT_NE(join.err.find("every marks file is in place"), std::string::npos);
    }
    EXPECT_TRUE(Exists(marks));
    EXPECT_FALSE(Exists(parts[0]) || Exists(parts[1]));
}

TEST(VqxmarkShards, APartWhoseHeaderClaimsMoreValuesThanTheChannelHasIsRefusedInPlainNumbers)
{
    ScratchFolder folder;
    std::vector<std::uint8_t> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i / 7);
    WriteBytes(folder.File(L"a.raw"), values);
    const ToolRun sharded = Shard(L"a.raw", folder.Path());
    ASSERT_EQ(sharded.exitCode, 0u) << sharded.err;
    // Far below a range's least size: one part, written by the first shard.
    const std::wstring part = folder.File(L"a.raw.marks.part1of1");
    std::vector<std::uint8_t> bytes = ReadBytes(part);
    ASSERT_GT(bytes.size(), 80u);
    // The range's count (u64 at 72): so large that the header and trailer around it wrap past 2^64.
    for (int i = 0; i < 8; ++i)
        bytes[72 + i] = 0xFF;
    WriteBytes(part, bytes);

    const ToolRun join = RunVqxmark(JoinArgs(L"a.raw"), folder.Path());
    EXPECT_EQ(join.exitCode, 1u);
    EXPECT_NE(join.err.find("a.raw.marks.part1of1: not a part of this channel: its range (18446744073709551615 values "
                            "from value 0) runs past the channel's 1000 values"),
              std::string::npos)
        << join.err;
    EXPECT_FALSE(Exists(folder.File(L"a.raw.marks")));
    EXPECT_TRUE(Exists(part));
}

TEST(VqxmarkShards, ARetriedJoinOfSeveralInputsKeepsThoseJoinedBeforeAndJoinsTheRest)
{
    ScratchFolder folder;
    const std::vector<std::uint8_t> a = Steps(1000, 7), b = Steps(1500, 11);
    WriteBytes(folder.File(L"a.raw"), a);
    WriteBytes(folder.File(L"b.raw"), b);
    std::vector<std::wstring> shard = {L"a.raw", L"b.raw", L"--shard", L"1/2"};
    shard.insert(shard.end(), kRaw.begin(), kRaw.end());
    ASSERT_EQ(RunVqxmark(shard, folder.Path()).exitCode, 0u);
    shard[3] = L"2/2";
    ASSERT_EQ(RunVqxmark(shard, folder.Path()).exitCode, 0u);
    // What a join of both interrupted after its first input leaves: a.raw
    // joined (its parts removed), b.raw's parts kept.
    ASSERT_EQ(RunVqxmark(JoinArgs(L"a.raw"), folder.Path()).exitCode, 0u);
    const std::wstring marksA = folder.File(L"a.raw.marks");
    ASSERT_EQ(ReadBytes(marksA), MarksOf(a));
    ASSERT_TRUE(Exists(folder.File(L"b.raw.marks.part1of1")));
    const FILETIME joinedA = WriteTime(marksA);

    const ToolRun retry =
        RunVqxmark({L"a.raw", L"b.raw", L"--join", L"--raw", L"--bits", L"8", L"--rate", L"1000"}, folder.Path());
    SCOPED_TRACE(retry.out + retry.err);
    EXPECT_EQ(retry.exitCode, 0u);
    EXPECT_EQ(retry.err, "");
    EXPECT_EQ(ReadBytes(marksA), MarksOf(a));
    EXPECT_TRUE(WriteTime(marksA) == joinedA) << "a.raw.marks was written again";
    EXPECT_EQ(ReadBytes(folder.File(L"b.raw.marks")), MarksOf(b));
    EXPECT_FALSE(Exists(folder.File(L"b.raw.marks.part1of1")));
    // a.raw's block gives its figures from the marks in place; its media samples went with its parts.
    const std::size_t blockB = retry.out.find("b.raw  (");
    ASSERT_NE(blockB, std::string::npos);
    const std::string outA = retry.out.substr(0, blockB), outB = retry.out.substr(blockB);
    EXPECT_EQ(SummaryNumber(outA, "values read"), 1000);
    EXPECT_EQ(SummaryNumber(outA, "changes"), SummaryNumber(outA, "values read") / 7);
    EXPECT_NE(outA.find("samples        not known (joined by an earlier run)"), std::string::npos);
    EXPECT_EQ(SummaryNumber(outB, "values read"), 1500);
    EXPECT_GT(SummaryNumber(outB, "samples"), 0);
    EXPECT_NE(retry.out.find("total: 2 files, 2500 values"), std::string::npos);

    // Joined again with nothing left to join: the same, every time.
    const ToolRun again = RunVqxmark(
        {L"a.raw", L"b.raw", L"--join", L"--json", L"--raw", L"--bits", L"8", L"--rate", L"1000"}, folder.Path());
    EXPECT_EQ(again.exitCode, 0u) << again.err;
    EXPECT_NE(again.out.find("\"samples\": null"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("\"failed\": 0"), std::string::npos) << again.out;
    EXPECT_EQ(ReadBytes(marksA), MarksOf(a));
    EXPECT_TRUE(WriteTime(marksA) == joinedA);
}

TEST(VqxmarkShards, AMarksFileInPlaceWithoutPartsThatIsNotThisChannelsIsRefusedAndKept)
{
    const std::vector<std::uint8_t> values = Steps(1000, 7);
    struct Case
    {
        const char* name;
        void (*spoil)(const std::wstring& input, const std::wstring& marks);
        const char* says;
    } const cases[] = {
        {"cut short",
         [](const std::wstring&, const std::wstring& marks) {
             std::vector<std::uint8_t> bytes = ReadBytes(marks);
             bytes.resize(bytes.size() - 1);
             WriteBytes(marks, bytes);
         },
         "the marks file in place holds 999 marks, not the channel's 1000: run every shard again"},
        {"not marks",
         [](const std::wstring&, const std::wstring& marks) {
             std::vector<std::uint8_t> bytes = ReadBytes(marks);
             bytes[500] = 0;
             WriteBytes(marks, bytes);
         },
         "the marks file in place holds 1 bytes that are no change marks: run every shard again"},
        {"the input written since", [](const std::wstring& input, const std::wstring&) { WrittenLater(input); },
         "the marks file in place is older than the input: run every shard again"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::wstring input = folder.File(L"a.raw"), marks = folder.File(L"a.raw.marks");
        WriteBytes(input, values);
        ASSERT_EQ(Shard(L"a.raw", folder.Path()).exitCode, 0u);
        ASSERT_EQ(RunVqxmark(JoinArgs(L"a.raw"), folder.Path()).exitCode, 0u);
        c.spoil(input, marks);
        const std::vector<std::uint8_t> spoilt = ReadBytes(marks);

        const ToolRun join = RunVqxmark(JoinArgs(L"a.raw"), folder.Path());
        EXPECT_EQ(join.exitCode, 1u);
        EXPECT_NE(join.err.find(c.says), std::string::npos) << join.err;
        EXPECT_EQ(ReadBytes(marks), spoilt);
    }
}

TEST(VqxmarkShards, AJoinEndedWhileItRemovedItsPartsIsFinishedByTheNextOneWhenThePartsLeftAgree)
{
    ScratchFolder folder;
    // Two parts of 64 MiB, the least a range takes.
    WriteZeros(folder.File(L"a.raw"), 128ull << 20);
    ASSERT_EQ(Shard(L"a.raw", folder.Path()).exitCode, 0u);
    const std::wstring marks = folder.File(L"a.raw.marks"), second = marks + L".part2of2";
    const std::wstring kept = folder.File(L"part2of2.kept");
    ASSERT_TRUE(CopyFileW(second.c_str(), kept.c_str(), TRUE));
    ASSERT_EQ(RunVqxmark(JoinArgs(L"a.raw"), folder.Path()).exitCode, 0u);
    const FILETIME joined = WriteTime(marks);

    // The second part put back, with one of its marks changed: it disagrees
    // with the marks file, so both are kept and the join fails.
    std::vector<std::uint8_t> spoilt = ReadBytes(kept);
    spoilt[96 + 1000] = 127; // a mark: they follow the 96-byte header
    WriteBytes(second, spoilt);
    const ToolRun disagreeing = RunVqxmark(JoinArgs(L"a.raw"), folder.Path());
    EXPECT_EQ(disagreeing.exitCode, 1u);
    EXPECT_NE(disagreeing.err.find("missing part file a.raw.marks.part1of2, and " +
                                   std::string("a.raw.marks.part2of2 is left, whose marks differ from those of the "
                                               "marks file in place")),
              std::string::npos)
        << disagreeing.err;
    EXPECT_TRUE(Exists(second));

    // As the join leaves it when it ends between removing its two parts.
    ASSERT_TRUE(CopyFileW(kept.c_str(), second.c_str(), FALSE));
    const ToolRun retry = RunVqxmark(JoinArgs(L"a.raw"), folder.Path());
    EXPECT_EQ(retry.exitCode, 0u) << retry.err;
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(WriteTime(marks) == joined) << "a.raw.marks was written again";
    EXPECT_EQ(ReadBytes(marks), std::vector<std::uint8_t>(128ull << 20, 128));
}
