// vqxmark's outputs: a run's marks, plot and events appear together or not
// at all, a summary that cannot be written makes the run fail, and an
// interrupted run leaves nothing half-written behind.

#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace VqxMarkTest;

namespace
{

std::vector<int> Alternating(std::size_t count, std::size_t hold)
{
    std::vector<int> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = (i / hold) % 3 == 0 ? -7 : static_cast<int>((i / hold) % 5) * 1000;
    return values;
}

bool TemporaryFileInOut(const std::wstring& folder)
{
    return TemporaryFileIn(folder + L"\\out");
}

std::uint64_t Ticks(const FILETIME& time)
{
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

std::wstring Hex16(std::uint64_t value)
{
    wchar_t text[17] = {};
    _snwprintf(text, 16, L"%016I64X", value);
    return text;
}

// The name a run with that process id and creation time gives a temporary of target.
std::wstring TemporaryName(const std::wstring& target, DWORD pid, std::uint64_t start, const wchar_t* suffix)
{
    return L"." + target + L".vqx-" + std::to_wstring(pid) + L"-" + Hex16(start) + L"-1" + suffix;
}

// A process that has ended: its id and creation time.
std::pair<DWORD, std::uint64_t> AnEndedProcess()
{
    wchar_t line[] = L"cmd.exe /c rem";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
    {
        ADD_FAILURE() << "cannot start cmd.exe: error " << GetLastError();
        return {0, 0};
    }
    if (WaitForSingleObject(process.hProcess, kRunTimeoutMs) != WAIT_OBJECT_0)
        ADD_FAILURE() << "cmd.exe /c rem did not end within " << kRunTimeoutMs / 1000 << " s";
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {process.dwProcessId, Ticks(created)};
}

} // namespace

TEST(VqxmarkOutputs, ASummaryThatCannotBeWrittenIsAFailure)
{
    ScratchFolder folder;
    const std::wstring input = folder.File(L"in.wav");
    WriteBytes(input, WavBytes({}, ValueBytes({1, 2, 2, 3}, 2)));
    const struct
    {
        std::vector<std::wstring> args;
        const char* says;
    } cases[] = {
        {{input}, "vqxmark: cannot write the summary to standard output: "},
        {{input, L"--json"}, "vqxmark: cannot write the summary to standard output: "},
        {{L"--help"}, "vqxmark: cannot write to standard output: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = RunVqxmarkWith(c.args, folder.Path(), {.unwritableOutput = true});
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
    }
    // The marks themselves were written: only the report was lost.
    EXPECT_TRUE(ReadBytes(input + L".marks") == ReferenceMarks(std::vector<int>{1, 2, 2, 3}));
}

TEST(VqxmarkOutputs, MarksPlotAndEventsAppearTogetherOrNotAtAll)
{
    ScratchFolder folder;
    const std::vector<int> values = Alternating(5000, 7);
    const std::wstring input = folder.File(L"in.wav");
    WriteBytes(input, WavBytes({}, ValueBytes(values, 2)));
    const std::vector<std::uint8_t> older{1, 2, 3};
    const std::wstring marks = input + L".marks";

    // A plot or events file that cannot be written: the older marks stand, nothing else is left.
    for (const std::vector<std::wstring>& extra :
         {std::vector<std::wstring>{L"--plot", folder.File(L"missing folder\\p.svg")},
          std::vector<std::wstring>{L"--events", folder.File(L"missing folder\\e.csv")},
          std::vector<std::wstring>{L"--plot", folder.Path()}})
    {
        SCOPED_TRACE(testing::PrintToString(extra));
        WriteBytes(marks, older);
        std::vector<std::wstring> args{input};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = RunVqxmark(args, folder.Path());
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.err.find("cannot write the "), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(marks), older);
        EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::wstring>{L"in.wav", L"in.wav.marks"}));
    }

    // The plot's rename fails after the marks were put in place (another
    // program holds the older plot open): the marks are put back too.
    const std::wstring plot = folder.File(L"p.svg");
    WriteBytes(plot, {'o', 'l', 'd'});
    const HANDLE held = CreateFileW(plot.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ToolRun locked = RunVqxmark({input, L"--plot", plot}, folder.Path());
    CloseHandle(held);
    EXPECT_EQ(locked.exitCode, 1u);
    EXPECT_NE(locked.err.find("cannot write the plot to"), std::string::npos) << locked.err;
    EXPECT_EQ(ReadBytes(marks), older);
    EXPECT_EQ(ReadBytes(plot), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::wstring>{L"in.wav", L"in.wav.marks", L"p.svg"}));

    // All three written: all three replaced.
    const ToolRun good = RunVqxmark({input, L"--plot", plot, L"--events", folder.File(L"e.csv")}, folder.Path());
    ASSERT_EQ(good.exitCode, 0u) << good.err;
    EXPECT_TRUE(ReadBytes(marks) == ReferenceMarks(values));
    EXPECT_NE(ReadBytes(plot).size(), 3u);
    EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::wstring>{L"e.csv", L"in.wav", L"in.wav.marks", L"p.svg"}));
}

TEST(VqxmarkOutputs, EventsListExactlyTheChangedValues)
{
    ScratchFolder folder;
    // Long enough for several of the source's samples; the first value differs from the second.
    std::vector<int> values = Alternating(700000, 3);
    values[0] = 99;
    const std::wstring input = folder.File(L"in.wav");
    WriteBytes(input, WavBytes({.rate = 8000}, ValueBytes(values, 2)));
    const ToolRun run = RunVqxmark({input, L"--events=" + folder.File(L"e.csv")}, folder.Path());
    ASSERT_EQ(run.exitCode, 0u) << run.err;

    const std::vector<unsigned char> reference = ReferenceMarks(values);
    std::ostringstream expected;
    expected << "index,seconds,previous,value\n";
    std::size_t changes = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (reference[i] != 127)
            continue;
        ++changes;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(i) / 8000);
        expected << i << ',' << seconds << ',';
        if (i != 0)
            expected << values[i - 1];
        expected << ',' << values[i] << '\n';
    }
    const std::vector<std::uint8_t> csv = ReadBytes(folder.File(L"e.csv"));
    EXPECT_TRUE(std::string(csv.begin(), csv.end()) == expected.str());
    EXPECT_EQ(SummaryNumber(run.out, "changes"), static_cast<long long>(changes));
}

// The events show the values as the file holds them, not as the signal
// adapter maps them for the filter: a channel of interleaved frames (24-bit
// sign-extended, A-law in the first channel of two), unsigned 8-bit PCM,
// 32-bit PCM, float (-0.0 beside +0.0, NaNs told apart by their bits, a
// NaN after the same NaN no change), mu-law and A-law as their codes.
TEST(VqxmarkOutputs, EventsShowTheValuesAsTheFileHoldsThem)
{
    ScratchFolder folder;
    struct Value
    {
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    const struct
    {
        const wchar_t* name;
        WavLayout layout;
        unsigned channel; // from 1
        std::vector<Value> values;
    } cases[] = {
        {L"24bit-stereo.wav",
         {.channels = 2, .bits = 24},
         2,
         {{{0x00, 0x00, 0x80}, "-8388608"},
          {{0xFF, 0xFF, 0xFF}, "-1"},
          {{0x00, 0x00, 0x00}, "0"},
          {{0xFF, 0xFF, 0x7F}, "8388607"},
          {{0x34, 0x12, 0x00}, "4660"}}},
        {L"pcm8.wav", {.bits = 8}, 1, {{{0x00}, "0"}, {{0x80}, "128"}, {{0xFF}, "255"}, {{0x7F}, "127"}}},
        {L"pcm32.wav",
         {.bits = 32},
         1,
         {{{0, 0, 0, 0x80}, "-2147483648"}, {{0xFF, 0xFF, 0xFF, 0x7F}, "2147483647"}, {{1, 0, 0, 0}, "1"}}},
        {L"float.wav",
         {.tag = 3, .bits = 32, .extensible = true},
         1,
         {{{0, 0, 0, 0}, "0"},
          {{0, 0, 0, 0x80}, "-0"},
          {{0, 0, 0xC0, 0x3F}, "1.5"},
          {{0, 0, 0x10, 0xC0}, "-2.25"},
          {{0xCD, 0xCC, 0xCC, 0x3D}, "0.1"},
          {{0, 0, 0xC0, 0x7F}, "nan(0x7FC00000)"},
          {{1, 0, 0xC0, 0x7F}, "nan(0x7FC00001)"}}},
        {L"mulaw.wav", {.tag = 7, .bits = 8}, 1, {{{0xFF}, "255"}, {{0x7F}, "127"}, {{0x00}, "0"}, {{0x80}, "128"}}},
        {L"alaw-stereo.wav",
         {.tag = 6, .channels = 2, .bits = 8},
         1,
         {{{0xD5}, "213"}, {{0x55}, "85"}, {{0x2A}, "42"}, {{0xAA}, "170"}}},
    };
    constexpr std::size_t kFrames = 3000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const std::size_t kinds = c.values.size();
        const unsigned bytes = c.layout.bits / 8;
        // Runs of each value, each value after every other; the other channel runs its own way.
        std::vector<std::size_t> which(kFrames);
        std::vector<std::uint8_t> data;
        for (std::size_t f = 0; f < kFrames; ++f)
        {
            which[f] = ((f / 4) * 7 + f / 9) % kinds;
            for (unsigned ch = 1; ch <= c.layout.channels; ++ch)
            {
                const std::vector<std::uint8_t>& v = c.values[ch == c.channel ? which[f] : (f / 5) % kinds].bytes;
                ASSERT_EQ(v.size(), bytes);
                data.insert(data.end(), v.begin(), v.end());
            }
        }
        const std::wstring input = folder.File(c.name), csv = folder.File(L"e.csv");
        WriteBytes(input, WavBytes(c.layout, data));
        const ToolRun run =
            RunVqxmark({input, L"--channel", std::to_wstring(c.channel), L"--events", csv}, folder.Path());
        ASSERT_EQ(run.exitCode, 0u) << run.err;

        // The first value takes the mark of the second.
        std::string expected = "index,seconds,previous,value\n";
        std::size_t changes = 0;
        for (std::size_t i = 0; i < kFrames; ++i)
        {
            const std::size_t compared = i == 0 ? 1 : i;
            if (which[compared] == which[compared - 1])
                continue;
            ++changes;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(i) / 1000);
            expected += std::to_string(i) + "," + seconds + "," + (i != 0 ? c.values[which[i - 1]].text : "") + "," +
                        c.values[which[i]].text + "\n";
        }
        const std::vector<std::uint8_t> written = ReadBytes(csv);
        EXPECT_EQ(std::string(written.begin(), written.end()), expected);
        EXPECT_EQ(SummaryNumber(run.out, "changes"), static_cast<long long>(changes));
    }
}

TEST(VqxmarkOutputs, EventsOfManyChangesCostNoMemory)
{
    ScratchFolder folder;
    const std::vector<int> values = Alternating(6000000, 1);
    const std::wstring input = folder.File(L"in.raw");
    WriteBytes(input, ValueBytes(values, 2));
    const std::vector<std::wstring> raw{input, L"--raw", L"--bits", L"16", L"--rate", L"1000000", L"-j", L"1"};
    const ToolRun plain = RunVqxmark(raw, folder.Path());
    std::vector<std::wstring> args = raw;
    args.insert(args.end(), {L"--events", folder.File(L"e.csv")});
    const ToolRun events = RunVqxmark(args, folder.Path());
    ASSERT_EQ(plain.exitCode, 0u) << plain.err;
    ASSERT_EQ(events.exitCode, 0u) << events.err;
    EXPECT_GT(ReadBytes(folder.File(L"e.csv")).size(), 6000000u * 10);
    EXPECT_LT(SummaryNumber(events.out, "peak memory"), SummaryNumber(plain.out, "peak memory") + 16) << "MiB";
}

TEST(VqxmarkOutputs, CtrlCStopsTheRunAndRemovesWhatIsNotCommitted)
{
    ScratchFolder folder;
    // Four GiB of values: far more than the run gets through before Ctrl+C.
    const std::wstring input = folder.File(L"long.raw");
    WriteZeros(input, 4ull << 30);
    ToolIo io;
    io.ownConsole = true;
    io.interruptAfterMs = 60000;
    io.readyToInterrupt = TemporaryFileIn; // the marks are being written
    const ToolRun run = RunVqxmarkWith(
        {input, L"--raw", L"--bits", L"8", L"--rate", L"1000", L"--events", folder.File(L"e.csv")}, folder.Path(), io);
    EXPECT_EQ(run.exitCode, 130u) << run.err;
    EXPECT_NE(run.err.find("vqxmark: interrupted"), std::string::npos) << run.err;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"long.raw"});

    // A pipe that stops sending but stays open: the blocked read is cancelled too.
    ToolIo silent = io;
    silent.pipeInput = true;
    silent.holdInput = true;
    silent.input = std::vector<std::uint8_t>(1 << 20, 0);
    const ToolRun blocked =
        RunVqxmarkWith({L"-", L"--raw", L"--bits", L"16", L"--rate", L"1000", L"-o", folder.File(L"pipe.marks")},
                       folder.Path(), silent);
    EXPECT_EQ(blocked.exitCode, 130u) << blocked.err;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"long.raw"});
}

TEST(VqxmarkOutputs, ARunEndedFromOutsideLeavesTemporariesNamedAfterTheTargetThatTheNextRunRemoves)
{
    ScratchFolder folder;
    ASSERT_TRUE(CreateDirectoryW(folder.File(L"out").c_str(), nullptr));
    WriteZeros(folder.File(L"long.raw"), 4ull << 30);
    ToolIo io;
    io.terminate = true; // as a time limit or the task manager ends it
    io.interruptAfterMs = 60000;
    io.readyToInterrupt = TemporaryFileInOut;
    const std::vector<std::wstring> args = {L"long.raw", L"--raw", L"--bits", L"8", L"--rate", L"1000", L"-O", L"out"};
    const ToolRun ended = RunVqxmarkWith(args, folder.Path(), io);
    ASSERT_EQ(ended.exitCode, kTerminatedExitCode) << ended.err;
    EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::wstring>{L"long.raw", L"out"}));
    const std::vector<std::wstring> left = FilesIn(folder.File(L"out"));
    ASSERT_EQ(left.size(), 1u);
    const std::wstring stem = L".long.raw.marks.vqx-";
    EXPECT_EQ(left[0].compare(0, stem.size(), stem), 0) << "beside its target, named after it";
    EXPECT_EQ(left[0].substr(left[0].size() - 4), L".tmp");

    // Beside the same target: what an ended run left, and a live run's (this
    // test's own process); beside another target, an ended run's.
    const auto [pid, start] = AnEndedProcess();
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const std::wstring endedTmp = TemporaryName(L"long.raw.marks", pid, start, L".tmp");
    const std::wstring endedOld = TemporaryName(L"long.raw.marks", pid, start, L".old");
    const std::wstring live = TemporaryName(L"long.raw.marks", GetCurrentProcessId(), Ticks(created), L".tmp");
    const std::wstring other = TemporaryName(L"other.marks", pid, start, L".tmp");
    for (const std::wstring& name : {endedTmp, endedOld, live, other})
        WriteBytes(folder.File(L"out\\" + name), {1, 2, 3});

    WriteBytes(folder.File(L"long.raw"), std::vector<std::uint8_t>(1000, 0));
    const ToolRun next = RunVqxmark(args, folder.Path());
    ASSERT_EQ(next.exitCode, 0u) << next.err;
    // The ended runs' temporaries go; an older target moved aside stays while
    // the target is missing (it is all that is left of it).
    std::vector<std::wstring> expected = {endedOld, live, L"long.raw.marks", other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(folder.File(L"out")), expected);
    const ToolRun again = RunVqxmark(args, folder.Path());
    ASSERT_EQ(again.exitCode, 0u) << again.err;
    expected = {live, L"long.raw.marks", other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(folder.File(L"out")), expected);
}

TEST(VqxmarkOutputs, RefusesARunWhoseOutputsNameOneFileOrAnInput)
{
    ScratchFolder folder;
    for (const wchar_t* sub : {L"d1", L"d2", L"out", L"sub"})
        ASSERT_TRUE(CreateDirectoryW(folder.File(sub).c_str(), nullptr));
    std::vector<std::uint8_t> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i / 10);
    for (const wchar_t* input : {L"d1\\x.raw", L"d2\\x.raw", L"a.raw", L"a long input name.raw"})
        WriteBytes(folder.File(input), values);
    ASSERT_TRUE(CreateHardLinkW(folder.File(L"link.raw").c_str(), folder.File(L"a.raw").c_str(), nullptr));
    // The 8.3 name where the file system gives one, else the long name: the same file either way.
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(folder.File(L"a long input name.raw").c_str(), shortName, MAX_PATH), 0u);

    const std::vector<std::wstring> raw = {L"--raw", L"--bits", L"8", L"--rate", L"1000"};
    struct Case
    {
        std::vector<std::wstring> args;
        std::string first, second; // what the message names
    };
    const Case cases[] = {
        {{L"d1\\x.raw", L"d2\\x.raw", L"-O", L"out"}, "the marks of d1\\x.raw", "the marks of d2\\x.raw"},
        {{L"d1\\x.raw", L"d2\\x.raw", L"-O", L"out", L"--shard", L"1/2"}, "of d1\\x.raw", "of d2\\x.raw"},
        {{L"a.raw", L"-o", L"same.out", L"--events", L"same.out"}, "the marks of a.raw", "the events of a.raw"},
        {{L"a.raw", L"--plot", L"A.RAW.MARKS"}, "the marks of a.raw", "the plot of a.raw"},
        {{L"a.raw", L"-o", L"sub\\..\\a.raw"}, "the input a.raw", "the marks of a.raw"},
        {{L"a.raw", L"-o", L"link.raw"}, "the input a.raw", "the marks of a.raw"},
        {{L"a long input name.raw", L"-o", shortName},
         "the input a long input name.raw",
         "the marks of a long input name.raw"},
    };
    const std::vector<std::wstring> before = FilesIn(folder.Path());
    for (const Case& c : cases)
    {
        std::vector<std::wstring> args = c.args;
        args.insert(args.end(), raw.begin(), raw.end());
        const ToolRun run = RunVqxmark(args, folder.Path());
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_NE(run.err.find(c.first), std::string::npos);
        EXPECT_NE(run.err.find(c.second), std::string::npos);
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos);
        EXPECT_EQ(FilesIn(folder.Path()), before);
        EXPECT_TRUE(FilesIn(folder.File(L"out")).empty());
        EXPECT_EQ(ReadBytes(folder.File(L"a.raw")), values);
    }
    // Outputs of their own, the same names in other folders included, run.
    const ToolRun apart =
        RunVqxmark({L"d1\\x.raw", L"d2\\x.raw", L"--raw", L"--bits", L"8", L"--rate", L"1000"}, folder.Path());
    EXPECT_EQ(apart.exitCode, 0u) << apart.err;
}
