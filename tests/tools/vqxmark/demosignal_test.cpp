#include "input/demosignal.h"
#include "input/signalreaderfactory.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DemoSignal, IsAQuantisedNoisyStepAndHoldSignal)
{
    const auto values = Velotra::Mark::MakeDemoSignal();
    ASSERT_EQ(values.size(), Velotra::Mark::kDemoRate * Velotra::Mark::kDemoSeconds);
    EXPECT_EQ(values, Velotra::Mark::MakeDemoSignal()); // the same on every run

    std::size_t changes = 0, bigSteps = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
    {
        EXPECT_EQ(values[i] % 512, 0) << i;
        changes += values[i] != values[i - 1];
        // Two multiples of 512 that differ by more than 1024 are at least 1536 apart, so this
        // counts jumps of three grid steps or more.
        bigSteps += std::abs(values[i] - values[i - 1]) > 1024;
    }
    // Held levels: far more unchanged values than changes, yet steps and flicker.
    EXPECT_GT(changes, 20u);
    EXPECT_LT(changes, values.size() / 10);
    EXPECT_GE(bigSteps, 4u);
}

TEST(DemoSignal, WritesA16BitPcmMonoWavFileTheReaderReads)
{
    VqxMarkTest::ScratchFolder folder;
    const std::wstring path = folder.File(L"demo.wav");
    Velotra::Mark::WriteDemoInput(path);
    auto reader = Velotra::Mark::OpenSignalReader(path, nullptr);
    EXPECT_EQ(reader->Format().formatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(reader->Format().bitsPerSample, 16);
    EXPECT_EQ(reader->Format().channels, 1);
    EXPECT_EQ(reader->Format().samplesPerSecond, Velotra::Mark::kDemoRate);
    const auto values = Velotra::Mark::MakeDemoSignal();
    // The ten spare bytes let the exact count below prove that no data follows the signal.
    std::vector<BYTE> data(values.size() * 2 + 10);
    ASSERT_EQ(reader->Read(data), values.size() * 2);
    EXPECT_EQ(std::memcmp(data.data(), values.data(), values.size() * 2), 0);
}
