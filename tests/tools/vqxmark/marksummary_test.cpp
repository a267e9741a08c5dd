/*
 * Checks how marks are tallied and how the tallies are put into words. Byte patterns go through
 * AddSample one sample at a time, and Figures is compared with hand-counted results or with a
 * plain loop over the same bytes. The report tests fill the summary structures by hand, so their
 * expected strings depend on the formatting alone. The last test covers the progress line's text
 * and its silence on a pipe.
 */
#include "output/marksummary.h"
#include "console/progressline.h"

#include <gtest/gtest.h>

using Velotra::Mark::CVqxMarkSummary;
using Velotra::Mark::FileSummary;

namespace
{

// Any character other than 'c' and '.' becomes 0, and an empty pattern gives an empty sample.
std::vector<BYTE> Marks(const char* pattern) // 'c' changed, '.' unchanged, 'x' foreign
{
    std::vector<BYTE> marks;
    for (const char* p = pattern; *p; ++p)
        marks.push_back(*p == 'c' ? 127 : *p == '.' ? 128 : 0);
    return marks;
}

} // namespace

TEST(MarkSummary, CountsAcrossSamplesWithPositionsInStreamOrder)
{
    const struct
    {
        std::vector<const char*> samples;
        std::uint64_t values, changes, foreign;
        // Positions count from 0 over all samples joined; -1 stands for no change. In the fourth
        // case "..c." starts at 3, so its mark is at 5, and "c..c" starts at 3 + 4 + 0 = 7, so its
        // last mark is at 10.
        std::int64_t first, last;
    } cases[] = {
        {{}, 0, 0, 0, -1, -1},
        {{"....", ""}, 4, 0, 0, -1, -1},
        {{"c"}, 1, 1, 0, 0, 0},
        {{"...", "..c.", "", "c..c", "..."}, 14, 3, 0, 5, 10},
        {{".c.c", "...."}, 8, 2, 0, 1, 3},
        {{"..x", "c"}, 4, 1, 1, 3, 3},
    };
    for (const auto& c : cases)
    {
        CVqxMarkSummary summary;
        for (const char* sample : c.samples)
            summary.AddSample(Marks(sample));
        const auto& f = summary.Figures();
        SCOPED_TRACE(testing::PrintToString(c.samples));
        // An empty sample still counts as a sample, though it adds no values.
        EXPECT_EQ(f.samples, c.samples.size());
        EXPECT_EQ(f.values, c.values);
        EXPECT_EQ(f.changes, c.changes);
        EXPECT_EQ(f.foreign, c.foreign);
        EXPECT_EQ(f.firstChange, c.first);
        EXPECT_EQ(f.lastChange, c.last);
    }
}

// The scans take sixteen bytes at a time: every length around a block and a
// counter's 255 blocks, with marks and foreign bytes at the edges, must match
// a byte-by-byte reading.
TEST(MarkSummary, ScansMatchAByteByByteReadingAtEveryBlockEdge)
{
    const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 255 * 16 - 1, 255 * 16, 255 * 16 + 17, 65536};
    std::uint32_t state = 7;
    for (const std::size_t length : lengths)
        for (const int density : {0, 1, 50})
        {
            std::vector<BYTE> marks(length, 128);
            for (BYTE& mark : marks)
            {
                state = state * 1664525u + 1013904223u;
                // The top seven bits give 0 to 127, so density 0 alters nothing, 1 about one byte
                // in 128 and 50 about two in five. The replacement byte can itself turn out to be
                // 127 or 128, so the expected counts are taken from the finished bytes.
                if (static_cast<int>(state >> 25) < density)
                    mark = (state & 0x100) != 0 ? 127 : static_cast<BYTE>(state >> 9);
            }
            // With fewer than two bytes, front and back would be the same byte and the foreign
            // mark would overwrite the change.
            if (length >= 2 && density == 1)
            {
                marks.front() = 127;
                marks.back() = 0;
            }
            std::uint64_t changes = 0, foreign = 0;
            std::int64_t first = -1, last = -1;
            for (std::size_t i = 0; i < marks.size(); ++i)
            {
                changes += marks[i] == 127;
                foreign += marks[i] != 127 && marks[i] != 128;
                if (marks[i] == 127)
                {
                    first = first < 0 ? static_cast<std::int64_t>(i) : first;
                    last = static_cast<std::int64_t>(i);
                }
            }
            CVqxMarkSummary summary;
            summary.AddSample(marks);
            const auto& f = summary.Figures();
            SCOPED_TRACE(testing::Message() << "length " << length << ", density " << density);
            EXPECT_EQ(f.changes, changes);
            EXPECT_EQ(f.foreign, foreign);
            EXPECT_EQ(f.firstChange, first);
            EXPECT_EQ(f.lastChange, last);
        }
}

TEST(MarkSummary, TextGivesEveryFigureWithTimesFromTheRate)
{
    FileSummary s;
    s.input = L"C:\\data\\run 1.wav";
    s.format = L"16-bit PCM, mono, 1000 Hz";
    s.marks = L"C:\\data\\run 1.wav.marks";
    s.samplesPerSecond = 1000;
    s.wallSeconds = 0.5;
    // 250 of 20000 is 1.250 %, index 19999 at 1000 values a second is 19.999 s, and 20000 values
    // in 0.5 s make 40000 values/s.
    s.figures = {.values = 20000, .changes = 250, .samples = 5, .foreign = 0, .firstChange = 3, .lastChange = 19999};
    const std::wstring text = Velotra::Mark::FormatFileSummary(s);
    for (const wchar_t* line :
         {L"C:\\data\\run 1.wav  (16-bit PCM, mono, 1000 Hz)\n", L"  values read    20000\n", L"  changes        250\n",
          L"  change ratio   1.250 %\n", L"  samples        5\n", L"  first change   at index 3, 0.003000 s\n",
          L"  last change    at index 19999, 19.999000 s\n", L"  marks          C:\\data\\run 1.wav.marks\n",
          L"  wall time      0.500 s\n", L"  throughput     40000 values/s\n"})
        EXPECT_NE(text.find(line), std::wstring::npos) << testing::PrintToString(std::wstring(line)) << " in\n"
                                                       << testing::PrintToString(text);
    EXPECT_EQ(text.find(L"plot"), std::wstring::npos);

    // With no values read, the ratio must still print as 0.000 % and not come from a division by
    // zero.
    s.figures = {};
    const std::wstring none = Velotra::Mark::FormatFileSummary(s);
    EXPECT_NE(none.find(L"  first change   none\n"), std::wstring::npos);
    EXPECT_NE(none.find(L"  change ratio   0.000 %\n"), std::wstring::npos);

    s.channel = 2;
    s.channels = 2;
    // Searching backwards from position 0 can match only at the very start of the text.
    EXPECT_EQ(Velotra::Mark::FormatFileSummary(s).rfind(L"C:\\data\\run 1.wav channel 2  (16-bit PCM", 0), 0u);

    Velotra::Mark::RunTotals totals{
        .files = 3, .failed = 1, .channels = 3, .values = 3000000, .changes = 42, .jobs = 4, .wallSeconds = 1.5};
    // The channel count is left out while it equals the file count.
    EXPECT_EQ(Velotra::Mark::FormatTotalSummary(totals),
              L"total: 3 files (1 failed), 3000000 values, 42 changes, 4 graphs at once, wall time 1.500 s, "
              L"2000000 values/s\n");
    totals.jobs = 1;
    EXPECT_NE(Velotra::Mark::FormatTotalSummary(totals).find(L", 1 graph at once, "), std::wstring::npos);
    totals.jobs = 4;
    totals.channels = 5; // a file of three channels among them
    EXPECT_EQ(Velotra::Mark::FormatTotalSummary(totals),
              L"total: 3 files (1 failed), 5 channels, 3000000 values, 42 changes, 4 graphs at once, "
              L"wall time 1.500 s, 2000000 values/s\n");
}

TEST(ProgressLine, ShowsOnlyOnAConsole)
{
    EXPECT_EQ(Velotra::Mark::CVqxProgressLine::FormatLine(250, 1000), L"vqxmark:  25 % (250 of 1000 values)");
    // A total of zero reads as finished.
    EXPECT_EQ(Velotra::Mark::CVqxProgressLine::FormatLine(0, 0), L"vqxmark: 100 % (0 of 0 values)");
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    {
        Velotra::Mark::CVqxProgressLine line(write);
        EXPECT_FALSE(line.Enabled());
        line.Show(50, 100);
    }
    // The write end must be closed before the read: on an empty pipe with a writer still open,
    // ReadFile would block instead of failing.
    CloseHandle(write);
    char byte;
    DWORD got = 0;
    EXPECT_FALSE(ReadFile(read, &byte, 1, &got, nullptr) && got != 0); // nothing was written
    CloseHandle(read);
}
