// vqxmark --list-devices and --capture beside the private server and its fed
// pipe: the marks of every fed value, the events read while the capture
// runs, Ctrl+C, and a device that is not there.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "livefeed.h"
#include "livesignal.h"
#include "testfiles.h"
#include "testwait.h"
#include "toolprocess.h"
#include "uniqueresource.h"

using namespace VqxMarkTest;

namespace
{
ULONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Queues the signal once the marks file holds half a second (the capture
// runs and has settled); answers the feeder's item, empty when the marks
// did not come within the tests' bound.
std::string FeedWhenCapturing(CLiveFeed& feed, const std::wstring& marks, const std::vector<int16_t>& signal)
{
    if (!WaitUntil([&] { return FileSize(marks) >= 22050; }, kTestWaitMs, 20))
        return {};
    return feed.QueueSignal(signal);
}

constexpr const char* kNoHalfSecond = "the marks file did not reach half a second, or the signal was not queued";

class VqxmarkLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CLiveFeed::Available())
            GTEST_SKIP() << "not under live-audio";
    }
    CLiveFeed m_feed;
    ScratchFolder m_folder;
};

// The number after label in the tool's output, or 0.
unsigned long long SummaryCount(const std::string& out, const std::string& label)
{
    const std::size_t at = out.find(label);
    return at == std::string::npos ? 0 : std::stoull(out.substr(at + label.size()));
}

bool HalfSecondCaptured(const std::wstring& folder)
{
    return FileSize(folder + L"\\live.marks") >= 22050;
}
} // namespace

TEST_F(VqxmarkLive, ListsTheEndpointsWithTheirIdsAndMixFormats)
{
    const ToolRun run = RunVqxmark({L"--list-devices"}, m_folder.Path());
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find("VqxPipe  {"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("44100 Hz, 1 channel, 32-bit float"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" (default)"), std::string::npos) << run.out;
}

TEST_F(VqxmarkLive, CaptureMarksEveryFedValueAndCountsWhatItGot)
{
    const std::wstring marks = m_folder.File(L"live.marks");
    const std::vector<int16_t> signal = LiveSignal::Make(44100, 31);
    std::string item;
    std::thread feeder([&] { item = FeedWhenCapturing(m_feed, marks, signal); });
    const ToolRun run = RunVqxmark({L"--capture", L"vqxpipe", L"--duration", L"3", L"-o", marks, L"--events",
                                    m_folder.File(L"live.csv"), L"--json"},
                                   m_folder.Path());
    feeder.join();
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    ASSERT_FALSE(item.empty()) << kNoHalfSecond;
    // Whole device periods: the duration, and at most the packet after it.
    EXPECT_EQ(SummaryCount(run.out, "\"values\": "), FileSize(marks)) << run.out;
    EXPECT_NE(run.out.find("\"lostValues\": 0,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"devicePeriodMs\": 10,"), std::string::npos) << run.out;

    const std::vector<uint8_t> got = ReadBytes(marks);
    EXPECT_GE(got.size(), 132300u);
    EXPECT_LE(got.size(), 132300u + 441);
    const std::vector<uint8_t> expected = LiveSignal::MarksAfterSilence(signal);
    const std::size_t start = LiveSignal::FindStart(got, expected);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(LiveSignal::FirstDifference(got, start, expected), expected.size());

    // One line per change, the header first.
    const std::vector<uint8_t> events = ReadBytes(m_folder.File(L"live.csv"));
    const auto lines = static_cast<std::size_t>(std::count(events.begin(), events.end(), '\n'));
    EXPECT_EQ(lines, 1 + static_cast<std::size_t>(std::count(got.begin(), got.end(), 127)));
}

TEST_F(VqxmarkLive, EventsOnStandardOutputArriveWhileTheCaptureRuns)
{
    const std::wstring marks = m_folder.File(L"live.marks");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    Velotra::UniqueHandle reader(readEnd), writer(writeEnd);
    SetHandleInformation(reader.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.Get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command =
        L"\"" + BinaryFolder() + L"\\vqxmark.exe\" --capture --duration 6 -q --events - -o \"" + marks + L"\"";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, m_folder.Path().c_str(),
                               &startup, &process));
    Velotra::UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    writer.Reset();
    const std::vector<int16_t> signal = LiveSignal::Make(4410, 32);
    const std::string item = FeedWhenCapturing(m_feed, marks, signal);
    ASSERT_FALSE(item.empty()) << kNoHalfSecond;

    // The first change after the header, and whether the capture still ran then.
    std::string text;
    bool runningAtFirstChange = false;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(reader.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
    {
        text.append(buffer, read);
        const std::size_t header = text.find('\n');
        if (header != std::string::npos && text.find('\n', header + 1) != std::string::npos)
        {
            runningAtFirstChange = WaitForSingleObject(processHandle.Get(), 0) == WAIT_TIMEOUT;
            break;
        }
    }
    while (ReadFile(reader.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    ASSERT_EQ(WaitForSingleObject(processHandle.Get(), kRunTimeoutMs), WAIT_OBJECT_0)
        << "the 6 s capture did not end within " << kRunTimeoutMs / 1000 << " s";
    DWORD exitCode = 1;
    GetExitCodeProcess(processHandle.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(runningAtFirstChange) << "the first change came only at the end";
    EXPECT_TRUE(text.starts_with("index,seconds,previous,value\n")) << text.substr(0, 200);
    const std::string firstChange = std::to_string(signal[0]) + "\n";
    EXPECT_NE(text.find(",0," + firstChange), std::string::npos) << "the signal's first value after silence";
}

TEST_F(VqxmarkLive, CtrlCCommitsEveryOutputAndSaysSo)
{
    ToolIo io;
    io.ownConsole = true;
    io.interruptAfterMs = kTestWaitMs; // the bound: interrupted once half a second is in
    io.readyToInterrupt = HalfSecondCaptured;
    const ToolRun run =
        RunVqxmarkWith({L"--capture", L"-o", m_folder.File(L"live.marks"), L"--events", m_folder.File(L"live.csv")},
                       m_folder.Path(), io);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find("stopped by Ctrl+C"), std::string::npos) << run.out;
    const ULONGLONG marks = FileSize(m_folder.File(L"live.marks"));
    EXPECT_GE(marks, 22050u);
    EXPECT_NE(run.out.find(std::to_string(marks) + " values"), std::string::npos) << run.out;
    EXPECT_FALSE(ReadBytes(m_folder.File(L"live.csv")).empty()) << "the events were committed";
    EXPECT_FALSE(TemporaryFileIn(m_folder.Path()));
}

TEST_F(VqxmarkLive, AMissingDeviceIsNamedAndNothingIsWritten)
{
    const ToolRun run =
        RunVqxmark({L"--capture", L"No Such Microphone", L"-o", m_folder.File(L"live.marks")}, m_folder.Path());
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("\"No Such Microphone\""), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(m_folder.Path()).empty());
}

// A feeder that stops leaves the device silent: the run does not wait for
// values that do not come, but ends two seconds after its duration, says how
// much arrived and keeps the marks of it.
TEST_F(VqxmarkLive, ADeviceThatGoesQuietEndsTheRunWithACountOfWhatArrived)
{
    const std::string pause = m_feed.QueuePause(6000);
    const ULONGLONG started = GetTickCount64();
    const ToolRun run =
        RunVqxmark({L"--capture", L"--duration", L"2", L"-o", m_folder.File(L"live.marks")}, m_folder.Path());
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("of the 2.00 s asked for"), std::string::npos) << run.err;
    EXPECT_LT(took, 10000u);
    const ULONGLONG marks = FileSize(m_folder.File(L"live.marks"));
    EXPECT_LT(marks, 88200u);
    EXPECT_NE(run.out.find(std::to_string(marks) + " values"), std::string::npos) << run.out;
    // The pause lasts its real time: the next test needs the feed back.
    EXPECT_TRUE(m_feed.WaitDone(pause, 6000 + kTestWaitMs))
        << "the feeder's pause did not end within its length and " << kTestWaitMs / 1000 << " s";
}

// The device unplugged mid-capture (no duration: only its loss ends the run):
// the tool ends at once, names the device and the engine's code, and commits
// everything captured before. The loss is for good: this case runs beside a
// server of its own (ctest vqxmark_live_device_tests).
TEST_F(VqxmarkLive, ADeviceThatGoesAwayEndsTheRunWithEverythingCommitted)
{
    const std::wstring marks = m_folder.File(L"live.marks");
    std::string loss;
    std::thread unplug([&] {
        if (WaitUntil([&] { return FileSize(marks) >= 22050; }, kTestWaitMs, 20))
            loss = m_feed.QueueDeviceLoss(CLiveFeed::DeviceLoss::Unplugged);
    });
    const ToolRun run =
        RunVqxmark({L"--capture", L"vqxpipe", L"-o", marks, L"--events", m_folder.File(L"live.csv")}, m_folder.Path());
    unplug.join();
    ASSERT_FALSE(loss.empty()) << kNoHalfSecond;
    EXPECT_TRUE(m_feed.WaitDone(loss, kTestWaitMs));
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("\"VqxPipe\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("AUDCLNT_E_DEVICE_INVALIDATED"), std::string::npos) << run.err;
    const ULONGLONG got = FileSize(marks);
    EXPECT_GE(got, 22050u);
    EXPECT_NE(run.out.find(std::to_string(got) + " values"), std::string::npos) << run.out;
    EXPECT_FALSE(ReadBytes(m_folder.File(L"live.csv")).empty()) << "the events were committed";
    EXPECT_FALSE(TemporaryFileIn(m_folder.Path()));
}
