// vqxmark end to end: the program run as a person runs it, through the real
// graph with the registered filter, checked against an independent reference.

#include "graph/marksourcefilter.h"
#include "testfiles.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace VqxMarkTest;

namespace
{

// Held values of random length, with the width's extremes and sign changes.
std::vector<int> HeldSignal(std::size_t count, unsigned bits, std::uint32_t seed)
{
    // For 8 bits the range is -128 to 127. The arithmetic is done in long long because the 32-bit
    // range has 4294967296 values, which does not fit an int.
    const long long low = -(1ll << (bits - 1)), high = (1ll << (bits - 1)) - 1;
    const int specials[] = {0, -1, 1, static_cast<int>(low), static_cast<int>(high)};
    std::vector<int> values;
    values.reserve(count);
    std::uint32_t state = seed;
    // The state is 32 bits wide and wraps around, so a seed gives the same signal in every run and
    // a test can build it again instead of keeping it.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    while (values.size() < count)
    {
        const std::uint32_t r = next();
        // About one value in four is a special one. Otherwise a second number is drawn and spread
        // over the whole range; for 8 bits, 200 % 256 - 128 gives 72.
        int value = (r >> 8) % 4 == 0 ? specials[(r >> 4) % 5]
                                      : static_cast<int>(low + static_cast<long long>(next() % (high - low + 1)));
        // A value is held for 1 to 40 places, so the signal has both unchanged stretches and
        // changes. The inner loop cuts the last hold short to reach exactly count values.
        const std::size_t hold = 1 + (next() >> 16) % 40;
        for (std::size_t i = 0; i < hold && values.size() < count; ++i)
            values.push_back(value);
    }
    return values;
}

// Counts the marks of 127, including the first one, which repeats the second. The values 5, 7 have
// the marks 127, 127 and so count as two changes.
std::size_t Changes(const std::vector<unsigned char>& marks)
{
    return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), 127));
}

// Checks the printed summary against figures taken from the reference marks, so a wrong count or
// index shows even when the marks file is right.
void ExpectSummary(const ToolRun& run, const std::vector<unsigned char>& reference)
{
    EXPECT_EQ(SummaryNumber(run.out, "values read"), static_cast<long long>(reference.size()));
    EXPECT_EQ(SummaryNumber(run.out, "changes"), static_cast<long long>(Changes(reference)));
    const auto first = std::find(reference.begin(), reference.end(), 127);
    // Without a change there is no index to compare, so the text must say none instead.
    if (first == reference.end())
        EXPECT_NE(run.out.find("first change   none"), std::string::npos);
    else
    {
        EXPECT_EQ(SummaryNumber(run.out, "first change   at index"), first - reference.begin());
        const auto last = std::find(reference.rbegin(), reference.rend(), 127);
        // Turns a position counted from the back into an index from the front. With five marks and
        // the last 127 at index 3, rend() - last is 4, and 4 - 1 is 3.
        EXPECT_EQ(SummaryNumber(run.out, "last change    at index"), reference.rend() - last - 1);
    }
    EXPECT_NE(run.out.find("values/s"), std::string::npos);
    EXPECT_NE(run.out.find("peak memory"), std::string::npos);
}

} // namespace

TEST(Vqxmark, MarksEveryKindOfFileByteForByte)
{
    ScratchFolder folder;
    // Lengths around the source's samples, so that marking carries across them.
    constexpr std::size_t kPerSample = Velotra::Mark::CVqxMarkSourceFilter::kValuesPerSample;
    // The value counts fall on, just after and between the borders of the source's samples, with
    // no value and a single value as the smallest cases.
    const struct
    {
        const wchar_t* name;
        bool raw;
        std::uint16_t tag;
        unsigned bits;
        std::size_t values;
        std::size_t tailBytes; // raw: a partial value at the end, left out with a warning
    } cases[] = {
        {L"pcm16.wav", false, 1, 16, 2 * kPerSample + 1, 0},
        {L"b370-8.wav", false, 0xB370, 8, kPerSample + kPerSample / 2, 0},
        {L"b370-16.wav", false, 0xB370, 16, 70000, 0},
        {L"b370-32.wav", false, 0xB370, 32, kPerSample + 1, 0},
        {L"raw8.raw", true, 0, 8, kPerSample, 0},
        {L"raw16.raw", true, 0, 16, 99999, 1},
        {L"raw32.raw", true, 0, 32, 1, 3},
        {L"empty.raw", true, 0, 16, 0, 0},
        {L"one.wav", false, 1, 16, 1, 0},
    };
    std::uint32_t seed = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        // The seed moves on with each case, so no two cases share a random sequence.
        const std::vector<int> values = HeldSignal(c.values, c.bits, seed++);
        std::vector<std::uint8_t> data = ValueBytes(values, c.bits / 8);
        // Adds the bytes of a partial value. For raw32.raw, one value of 4 bytes and 3 more make a
        // file of 7 bytes, of which one value is marked.
        data.insert(data.end(), c.tailBytes, 0x5A);
        const std::wstring input = folder.File(c.name);
        std::vector<std::wstring> args{input};
        if (c.raw)
        {
            WriteBytes(input, data);
            // A raw file has no header, so the width and the rate must come from the command line.
            args.insert(args.end(), {L"--raw", L"--bits", std::to_wstring(c.bits), L"--rate", L"48000"});
        }
        else
            WriteBytes(input,
                       WavBytes({.tag = c.tag, .rate = 48000, .bits = static_cast<std::uint16_t>(c.bits)}, data));

        const ToolRun run = RunVqxmark(args, folder.Path());
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        // A run with nothing to warn about must leave standard error empty, so an unexpected
        // warning fails the test as well.
        if (c.tailBytes == 0)
            EXPECT_EQ(run.err, "");
        else
            EXPECT_NE(run.err.find(": warning: its size is not whole values: " + std::to_string(c.tailBytes) +
                                   (c.tailBytes == 1 ? " byte" : " bytes") + " of a partial value at the end left out"),
                      std::string::npos)
                << run.err;
        const std::vector<unsigned char> reference = ReferenceMarks(values);
        // ReadBytes also returns nothing for a missing file, so for empty.raw this comparison
        // alone does not show that a marks file was written; the file count after the loop does.
        EXPECT_TRUE(ReadBytes(input + L".marks") == reference);
        ExpectSummary(run, reference);
        // Rounds up to whole samples: 2 * kPerSample + 1 values need 3 samples, exactly kPerSample
        // need 1, and an empty file needs none.
        EXPECT_EQ(SummaryNumber(run.out, "samples"), static_cast<long long>((c.values + kPerSample - 1) / kPerSample));
    }
    // Inputs and their marks, and nothing left over from writing them.
    EXPECT_EQ(FilesIn(folder.Path()).size(), 2 * std::size(cases));
}

TEST(Vqxmark, MarksTenMillionValuesInBoundedMemory)
{
    ScratchFolder folder;
    // At 1,000,000 values a second this is 10.5 seconds of signal, and about 20 MiB as 16-bit
    // values.
    const std::vector<int> values = HeldSignal(10500000, 16, 77);
    WriteBytes(folder.File(L"long.raw"), ValueBytes(values, 2));
    const std::vector<int> shortValues(values.begin(), values.begin() + 1000000);
    WriteBytes(folder.File(L"short.raw"), ValueBytes(shortValues, 2));
    const std::vector<std::wstring> raw{L"--raw", L"--bits", L"16", L"--rate", L"1000000"};

    // The output name holds a space, so this also covers a quoted argument and a marks file that
    // is not named after its input.
    std::vector<std::wstring> args{folder.File(L"long.raw"), L"-o", folder.File(L"long marks.bin")};
    args.insert(args.end(), raw.begin(), raw.end());
    const ToolRun run = RunVqxmark(args, folder.Path());
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const std::vector<unsigned char> reference = ReferenceMarks(values);
    EXPECT_TRUE(ReadBytes(folder.File(L"long marks.bin")) == reference);
    ExpectSummary(run, reference);
    // The last change must lie in the final second: an index from 10,000,000 on, divided by the
    // rate of 1,000,000, starts with 10.
    EXPECT_NE(run.out.find("last change    at index " +
                           std::to_string(SummaryNumber(run.out, "last change    at index")) + ", 10."),
              std::string::npos);

    // Memory does not grow with the file: ten times the values, about the same peak.
    std::vector<std::wstring> shortArgs{folder.File(L"short.raw")};
    shortArgs.insert(shortArgs.end(), raw.begin(), raw.end());
    const ToolRun shortRun = RunVqxmark(shortArgs, folder.Path());
    ASSERT_EQ(shortRun.exitCode, 0u) << shortRun.err;
    const long long longPeak = SummaryNumber(run.out, "peak memory");
    const long long shortPeak = SummaryNumber(shortRun.out, "peak memory");
    EXPECT_GT(longPeak, 0);
    // The files differ by 9.5 million values of 2 bytes, about 18 MiB. Holding the whole input in
    // memory would therefore exceed the allowance of 16 MiB.
    EXPECT_LT(longPeak, shortPeak + 16) << "MiB";

    // A file of two channels is streamed too: each channel's graph reads its
    // values out of the frames piece by piece. The values taken in pairs are
    // its frames.
    WriteBytes(folder.File(L"stereo.wav"), WavBytes({.channels = 2, .rate = 1000000}, ValueBytes(values, 2)));
    // With one graph at a time the two channels do not add up in the peak, which keeps it
    // comparable with the short run.
    const ToolRun stereo = RunVqxmark({folder.File(L"stereo.wav"), L"-j", L"1"}, folder.Path());
    ASSERT_EQ(stereo.exitCode, 0u) << stereo.err;
    EXPECT_LT(SummaryNumber(stereo.out, "peak memory"), shortPeak + 16) << "MiB";
    std::vector<int> first, second;
    // Frames hold the channels in turn, so even indexes belong to channel 1 and odd ones to
    // channel 2. Each channel has 5,250,000 values and is marked as a stream of its own.
    for (std::size_t i = 0; i < values.size(); ++i)
        (i % 2 == 0 ? first : second).push_back(values[i]);
    EXPECT_TRUE(ReadBytes(folder.File(L"stereo.wav.ch1.marks")) == ReferenceMarks(first));
    EXPECT_TRUE(ReadBytes(folder.File(L"stereo.wav.ch2.marks")) == ReferenceMarks(second));
}

// Runs five inputs with three graphs at once. Different widths, lengths and seeds make it visible
// if the marks of one input end up in the file of another.
TEST(Vqxmark, RunsSeveralFilesAtOnceEachWithItsMarks)
{
    ScratchFolder folder;
    std::vector<std::wstring> args{L"-j", L"3"};
    std::vector<std::vector<int>> signals;
    const std::uint16_t tags[] = {1, 0xB370, 0xB370, 0xB370, 1};
    const unsigned bits[] = {16, 8, 16, 32, 16};
    for (int i = 0; i < 5; ++i)
    {
        // The lengths run from 300,000 to 304,000, which makes 1,510,000 values in all for the
        // total line.
        signals.push_back(HeldSignal(300000 + 1000 * i, bits[i], 100 + i));
        const std::wstring input = folder.File(L"in" + std::to_wstring(i) + L".wav");
        WriteBytes(input, WavBytes({.tag = tags[i], .bits = static_cast<std::uint16_t>(bits[i])},
                                   ValueBytes(signals.back(), bits[i] / 8)));
        args.push_back(input);
    }
    const ToolRun run = RunVqxmark(args, folder.Path());
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    std::uint64_t total = 0, changes = 0;
    for (int i = 0; i < 5; ++i)
    {
        const auto reference = ReferenceMarks(signals[i]);
        EXPECT_TRUE(ReadBytes(folder.File(L"in" + std::to_wstring(i) + L".wav.marks")) == reference) << i;
        total += reference.size();
        changes += Changes(reference);
    }
    // The total must be the sum over all files, whatever order the graphs finish in.
    EXPECT_NE(run.out.find("total: 5 files, " + std::to_string(total) + " values, " + std::to_string(changes) +
                           " changes, 3 graphs at once"),
              std::string::npos)
        << run.out;
}

TEST(Vqxmark, ErrorsSayWhatIsWrongAndLeaveNoMarks)
{
    ScratchFolder folder;
    // 1000 values of 2 bytes make 2000 bytes of data, the number that the truncated case expects
    // in its message.
    const std::vector<std::uint8_t> data = ValueBytes(HeldSignal(1000, 16, 5), 2);
    // A true RIFF size with a data size past it: no placeholder, a file cut short.
    const std::vector<std::uint8_t> truncated = WavBytes({.declaredData = 2100}, data);
    // Each case must fail with its own message. Only missing.wav is not created, so that opening
    // it is what fails.
    const struct
    {
        const wchar_t* name;
        std::vector<std::uint8_t> bytes;
        bool create;
        const char* says;
    } cases[] = {
        {L"missing.wav", {}, false, "cannot open it"},
        {L"text.wav", std::vector<std::uint8_t>(100, 'a'), true, "not a WAV file: no RIFF/WAVE header"},
        {L"truncated.wav", truncated, true,
         "truncated: its data chunk declares 2100 bytes, but the file holds only 2000"},
        // Once spun for ever: the frame size overflowed the sample size.
        {L"align32768.wav", WavBytes({.blockAlign = 32768}, data), true,
         "not a usable WAV file: its fmt chunk gives a block alignment of 32768, but 1 channel(s) of 16 bits take 2 "
         "bytes"},
        {L"24bit.wav", WavBytes({.tag = 0xB370, .bits = 24}, std::vector<std::uint8_t>(3000, 1)), true,
         "24-bit tag 0xB370: values of 8, 16 or 32 bits only, not marked"},
        {L"adpcm.wav", WavBytes({.tag = 0x0011, .bits = 4, .blockAlign = 256}, data), true,
         "IMA ADPCM: compressed, not marked"},
        {L"double.wav", WavBytes({.tag = 3, .bits = 64}, data), true,
         "64-bit float: wider than the filter's 32 bits, not marked"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const std::wstring input = folder.File(c.name);
        if (c.create)
            WriteBytes(input, c.bytes);
        // An older marks file must survive a failed run untouched.
        WriteBytes(input + L".marks", {1, 2, 3});
        // Uses 30 seconds instead of the default 120, so an input that makes the program hang
        // fails the test sooner.
        const ToolRun run = RunVqxmark({input}, folder.Path(), 30000);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.out, "");
        const std::string prefix = "vqxmark: ";
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the message begins with the program's name.
        EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(input + L".marks"), (std::vector<std::uint8_t>{1, 2, 3}));
    }
    // No temporary file is left behind.
    EXPECT_EQ(FilesIn(folder.Path()).size(), 2 * std::size(cases) - 1);

    // A failure of one input leaves the others alone.
    const std::wstring good = folder.File(L"good.wav");
    WriteBytes(good, WavBytes({}, data));
    // The failing input comes first, so the good one is only marked if the program carries on
    // after a failure. The exit code still reports the failure.
    const ToolRun mixed = RunVqxmark({folder.File(L"missing.wav"), good}, folder.Path());
    EXPECT_EQ(mixed.exitCode, 1u);
    EXPECT_NE(mixed.out.find("total: 2 files (1 failed)"), std::string::npos) << mixed.out;
    // The same count, width and seed build the same signal again.
    EXPECT_TRUE(ReadBytes(good + L".marks") == ReferenceMarks(HeldSignal(1000, 16, 5)));
}

// A finished recording cut short is read as far as it goes, as sox and
// ffmpeg read it, with a warning that says so; --strict makes it an error.
TEST(Vqxmark, AFinishedFileCutShortIsReadToItsEndWithAWarningOrRefusedWhenStrict)
{
    ScratchFolder folder;
    const std::vector<int> values = HeldSignal(1000, 16, 7);
    // The header describes all 1000 values. The cases cut bytes off the end and leave the header
    // as it is, so its sizes promise more than the file holds.
    const std::vector<std::uint8_t> whole = WavBytes({}, ValueBytes(values, 2));
    // Of the 2000 data bytes, a cut of 5 leaves 1995: 997 frames of 2 bytes and 1 byte over. A cut
    // of 1 leaves 999 frames and 1 byte, and a cut of 400 leaves 1600 bytes, exactly 800 frames
    // with no partial one to mention.
    const struct
    {
        std::size_t cut;   // bytes cut off the finished file
        std::size_t kept;  // whole values left
        const char* warns; // after "warning: "
    } cases[] = {
        {5, 997,
         "the file ends 5 bytes before the data its header gives: 997 whole frames read (1 byte of a partial "
         "frame at the end left out)"},
        {1, 999,
         "the file ends 1 byte before the data its header gives: 999 whole frames read (1 byte of a partial "
         "frame at the end left out)"},
        {400, 800, "the file ends 400 bytes before the data its header gives: 800 whole frames read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cut);
        const std::wstring input = folder.File(L"cut.wav");
        WriteBytes(input, std::vector<std::uint8_t>(whole.begin(), whole.end() - c.cut));
        const ToolRun run = RunVqxmark({input, L"--json"}, folder.Path());
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        // Compares the whole of standard error, so the warning must appear once and with nothing
        // around it. The path is narrowed character by character, which suits plain ASCII paths.
        EXPECT_EQ(run.err, "vqxmark: " + std::string(input.begin(), input.end()) + ": warning: " + c.warns + "\n");
        // The JSON output carries the same wording, so a script that reads only standard output
        // learns of the cut too.
        EXPECT_NE(run.out.find(std::string("\"warning\": \"") + c.warns + "\""), std::string::npos) << run.out;
        EXPECT_TRUE(ReadBytes(input + L".marks") ==
                    ReferenceMarks(std::vector<int>(values.begin(), values.begin() + c.kept)));

        // Strict: the warning is the input's error, and nothing of it is written.
        DeleteFileW((input + L".marks").c_str());
        const ToolRun strict = RunVqxmark({input, L"--strict"}, folder.Path());
        EXPECT_EQ(strict.exitCode, 1u);
        EXPECT_EQ(strict.err, "vqxmark: " + std::string(input.begin(), input.end()) + ": " + c.warns +
                                  " (an error with --strict)\n");
        // The marks of the first run were deleted above, so a marks file found here could only
        // come from the strict run.
        EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::wstring>{L"cut.wav"});
    }

    // A header a recorder never finished still says so, and --strict refuses it too.
    const std::wstring open = folder.File(L"open.wav");
    // Starts from the complete file, so the size fields are the only thing wrong with it. The
    // offsets below fit a 44-byte header, with the RIFF size at byte 4 and the data size at byte
    // 40.
    std::vector<std::uint8_t> unfinished = whole;
    std::fill(unfinished.begin() + 4, unfinished.begin() + 8, 0);      // RIFF size 0
    std::fill(unfinished.begin() + 40, unfinished.begin() + 44, 0xFF); // data size all ones
    WriteBytes(open, unfinished);
    const ToolRun run = RunVqxmark({open}, folder.Path());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.err.find(": warning: its header gives no sizes"), std::string::npos) << run.err;
    EXPECT_EQ(RunVqxmark({open, L"-O", folder.Path(), L"--strict"}, folder.Path()).exitCode, 1u);
}

// A wrong command line exits with 2, which sets it apart from the 1 of an input that could not be
// marked.
TEST(Vqxmark, WrongCommandLinesExitWithUsageCode)
{
    ScratchFolder folder;
    // The first case passes no argument at all. The expected text may stand anywhere in standard
    // error, so a case can give just the telling part.
    const struct
    {
        std::vector<std::wstring> args;
        const char* says;
    } cases[] = {
        {{}, "vqxmark: no INPUT given\nRun vqxmark --help for the usage.\n"},
        {{L"a.wav", L"--bits", L"12"}, "vqxmark: --bits takes 8, 16 or 32, not 12\n"},
        {{L"a.wav", L"b.wav", L"-o", L"x"}, "-o names the marks file of a single INPUT"},
    };
    for (const auto& c : cases)
    {
        const ToolRun run = RunVqxmark(c.args, folder.Path());
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    const ToolRun help = RunVqxmark({L"--help"}, folder.Path());
    // Asking for help is not an error: it exits with 0 and prints to standard output.
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_EQ(help.out.rfind("usage: vqxmark INPUT...", 0), 0u);
    // Covers all the runs above, including the one that named an output file x.
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
}

TEST(Vqxmark, DemoWritesTheSignalItsMarksAndThePlot)
{
    ScratchFolder folder;
    const ToolRun run = RunVqxmark({L"--demo"}, folder.Path());
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    // FilesIn sorts the names, so they can be compared as a fixed list. The demo takes no paths
    // and writes into the working folder.
    EXPECT_EQ(FilesIn(folder.Path()),
              (std::vector<std::wstring>{L"vqxmark-demo.svg", L"vqxmark-demo.wav", L"vqxmark-demo.wav.marks"}));

    // The demo's values, read from its WAV file by offset: 44-byte header, 16-bit mono.
    const auto wav = ReadBytes(folder.File(L"vqxmark-demo.wav"));
    // Stops the test here if there is only a header, as the loop below would then compare empty
    // lists.
    ASSERT_GT(wav.size(), 44u);
    std::vector<int> values;
    // Going on only while i + 1 is inside the file keeps the second byte of each pair within
    // bounds.
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
        values.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
    // The values come from the WAV file that was written, not from the program's own numbers, so
    // the marks are checked against what a reader of that file would find.
    const auto reference = ReferenceMarks(values);
    EXPECT_TRUE(ReadBytes(folder.File(L"vqxmark-demo.wav.marks")) == reference);
    ExpectSummary(run, reference);
    EXPECT_NE(run.out.find("plot           vqxmark-demo.svg"), std::string::npos);

    const auto svg = ReadBytes(folder.File(L"vqxmark-demo.svg"));
    // The plot is searched as text for the two paths and the closing tag, which shows that both
    // curves were drawn and the file was written to its end.
    const std::string text(svg.begin(), svg.end());
    EXPECT_NE(text.find("<path id=\"signal\""), std::string::npos);
    EXPECT_NE(text.find("<path id=\"changes\""), std::string::npos);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
}
