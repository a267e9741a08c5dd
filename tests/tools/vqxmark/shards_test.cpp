// vqxmark --join: the part files of a shard run joined into the marks file,
// and the parts removed only once it is in place, whatever interrupts the
// join; a part whose header was tampered with is refused in plain words.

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
