#include "output/svgplot.h"

#include "svgtext.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <regex>

#include <cmath>
#include <cstring>

using Velotra::Mark::CVqxSvgPlot;
using Velotra::Mark::SignalValues;
using VqxMarkTest::PathData;
using VqxMarkTest::TextOf;

namespace
{

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Mono values of the kind, each bytes wide.
SignalValues Mono(SignalValues::Kind kind, unsigned bytes)
{
    return SignalValues{kind, bytes, bytes, 0};
}

} // namespace

TEST(SvgPlot, DecimatesAMillionValuesIntoColumnsWithTheirExtremesAndChanges)
{
    constexpr std::uint64_t kValues = 1000000;
    CVqxSvgPlot plot(kValues, 100000, Mono(SignalValues::Kind::Signed, 2));
    // A saw tooth of period 1000 values: each column of 1000 values spans it.
    std::vector<std::int32_t> chunk(4096);
    std::vector<BYTE> marks(4096);
    std::uint64_t index = 0;
    while (index < kValues)
    {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), kValues - index));
        chunk.resize(n);
        marks.assign(n, 128);
        for (std::size_t i = 0; i < n; ++i)
        {
            chunk[i] = static_cast<std::int32_t>((index + i) % 1000) - 500;
            if ((index + i) == 123456 || (index + i) == 999999)
                marks[i] = 127;
        }
        const auto bytes = VqxMarkTest::ValueBytes(chunk, 2);
        plot.AddSignal(bytes);
        plot.AddMarks(marks);
        index += n;
    }
    const auto& columns = plot.Columns();
    ASSERT_EQ(columns.size(), CVqxSvgPlot::kColumns);
    for (const auto& column : columns)
    {
        EXPECT_EQ(column.values, 1000u);
        EXPECT_EQ(column.minimum, -500);
        EXPECT_EQ(column.maximum, 499);
    }
    EXPECT_EQ(columns[123].changes, 1u);
    EXPECT_EQ(columns[999].changes, 1u);

    const std::string svg = plot.Render(L"saw <tooth> & \u00e9");
    EXPECT_LT(svg.size(), 64u * 1024u); // bounded by the columns, not the values
    EXPECT_NE(svg.find("saw &lt;tooth&gt; &amp; \xc3\xa9"), std::string::npos);
    EXPECT_EQ(Count(PathData(svg, "signal"), "L"), 2 * CVqxSvgPlot::kColumns - 1);
    const std::string changes = PathData(svg, "changes");
    EXPECT_EQ(Count(changes, "M"), 2u);
    // Ticks at the columns' centres: column c is at 80 + c + 0.5.
    EXPECT_NE(changes.find("M203.5,"), std::string::npos);
    EXPECT_NE(changes.find("M1079.5,"), std::string::npos);
    // Ten seconds of signal: ticks 0 to 10 s.
    EXPECT_NE(svg.find(">0 s<"), std::string::npos);
    EXPECT_NE(svg.find(">10 s<"), std::string::npos);
}

TEST(SvgPlot, FewValuesGetAColumnEachAndAFlatSignalStaysDrawable)
{
    CVqxSvgPlot plot(3, 10, Mono(SignalValues::Kind::Signed, 1));
    const std::vector<BYTE> values{0xFF, 0xFF, 0xFF}; // -1 three times
    plot.AddSignal(values);
    plot.AddMarks(std::vector<BYTE>{128, 128, 128});
    ASSERT_EQ(plot.Columns().size(), 3u);
    EXPECT_EQ(plot.Columns()[0].minimum, -1);
    const std::string svg = plot.Render(L"flat");
    EXPECT_EQ(PathData(svg, "changes"), "");
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);

    CVqxSvgPlot empty(0, 10, Mono(SignalValues::Kind::Signed, 2));
    EXPECT_NE(empty.Render(L"empty").find("</svg>"), std::string::npos);
}

TEST(SvgPlot, TheChangeStripIsDrawnToItsScale)
{
    // Two columns of 100 values: one lone change, then every value changed.
    CVqxSvgPlot plot(200, 1000, Mono(SignalValues::Kind::Signed, 1), 2);
    plot.AddSignal(std::vector<BYTE>(200, 0));
    std::vector<BYTE> marks(200, 128);
    marks[10] = 127;
    std::fill(marks.begin() + 100, marks.end(), 127);
    plot.AddMarks(marks);
    const std::string svg = plot.Render(L"strip");
    // The strip runs from y 420 (0 %) up to 360 (100 %): a full column reaches
    // the top, a lone change in 100 values shows as the least tick (2 px),
    // not as a fifth of the strip.
    EXPECT_EQ(PathData(svg, "changes"), "M330.0,420.0 V418.0 M830.0,420.0 V360.0");
    EXPECT_NE(svg.find(">100 %<"), std::string::npos);
    EXPECT_NE(svg.find(">0 %<"), std::string::npos);
    EXPECT_NE(svg.find("in each column of 100 values"), std::string::npos);
}

// The recording's own values, whatever the filter is given: each kind's
// reading for the plot (Level) and for the events (AppendText).
TEST(SignalValues, ReadEachFormatAsTheRecordingMeansIt)
{
    using Kind = SignalValues::Kind;
    const float half = 0.5f, negativeZero = -0.0f;
    BYTE floatHalf[4], floatNegativeZero[4];
    std::memcpy(floatHalf, &half, 4);
    std::memcpy(floatNegativeZero, &negativeZero, 4);
    const struct
    {
        Kind kind;
        unsigned bytes;
        std::vector<BYTE> value;
        double level;
        const char* text;
    } cases[] = {
        // G.711: the extremes, both zeros of mu-law, A-law's least steps.
        {Kind::MuLaw, 1, {0x00}, -32124, "0"},
        {Kind::MuLaw, 1, {0x80}, 32124, "128"},
        {Kind::MuLaw, 1, {0xFF}, 0, "255"},
        {Kind::MuLaw, 1, {0x7F}, 0, "127"},
        {Kind::MuLaw, 1, {0xF0}, 120, "240"},
        {Kind::ALaw, 1, {0xD5}, 8, "213"},
        {Kind::ALaw, 1, {0x55}, -8, "85"},
        {Kind::ALaw, 1, {0xAA}, 32256, "170"},
        {Kind::ALaw, 1, {0x2A}, -32256, "42"},
        {Kind::ALaw, 1, {0xC5}, 264, "197"},
        // Unsigned 8-bit as stored, not flipped as the filter gets it.
        {Kind::Unsigned, 1, {200}, 200, "200"},
        {Kind::Float, 4, {floatHalf, floatHalf + 4}, 0.5, "0.5"},
        {Kind::Float, 4, {floatNegativeZero, floatNegativeZero + 4}, 0, "-0"},
        {Kind::Float, 4, {0x00, 0x00, 0xC0, 0x7F}, NAN, "nan(0x7FC00000)"},
        {Kind::Signed, 3, {0xFE, 0xFF, 0xFF}, -2, "-2"},
        {Kind::Signed, 2, {0x00, 0x80}, -32768, "-32768"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const SignalValues values = Mono(c.kind, c.bytes);
        const double level = values.Level(c.value.data());
        if (std::isnan(c.level))
            EXPECT_TRUE(std::isnan(level));
        else
            EXPECT_EQ(level, c.level);
        std::string text;
        values.AppendText(text, c.value.data());
        EXPECT_EQ(text, c.text);
    }
}

TEST(SvgPlot, DrawsFloatsAsNumbersAndLeavesOutWhatHasNone)
{
    const std::vector<float> samples{0.5f, -0.25f, NAN, INFINITY, 0.125f};
    std::vector<BYTE> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    CVqxSvgPlot plot(samples.size(), 8000, Mono(SignalValues::Kind::Float, 4));
    plot.AddSignal(bytes);
    plot.AddMarks(std::vector<BYTE>(samples.size(), 127));
    const auto& columns = plot.Columns();
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0].maximum, 0.5);
    EXPECT_EQ(columns[1].minimum, -0.25);
    EXPECT_EQ(columns[2].values, 0u);
    EXPECT_EQ(columns[3].values, 0u);
    const std::string svg = plot.Render(L"float");
    EXPECT_NE(svg.find("text-anchor=\"end\">0.5<"), std::string::npos) << svg;
    EXPECT_NE(svg.find("text-anchor=\"end\">-0.25<"), std::string::npos) << svg;
    EXPECT_EQ(TextOf(svg, "levels"), "float values; 2 NaN or infinite values not drawn");
    // Three points drawn, each column's own.
    EXPECT_EQ(Count(PathData(svg, "signal"), "L"), 2u);
}

TEST(SvgPlot, DrawsOneChannelOfTheFramesPlayed)
{
    // Unsigned 8-bit stereo frames: channel 2 as stored, 0 to 255.
    const SignalValues right{SignalValues::Kind::Unsigned, 1, 2, 1};
    CVqxSvgPlot plot(3, 8000, right);
    plot.AddSignal(std::vector<BYTE>{7, 0, 7, 128, 7, 255});
    const auto& columns = plot.Columns();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].minimum, 0);
    EXPECT_EQ(columns[1].minimum, 128);
    EXPECT_EQ(columns[2].maximum, 255);
    const std::string svg = plot.Render(L"u8");
    EXPECT_NE(svg.find("text-anchor=\"end\">255<"), std::string::npos);
    EXPECT_EQ(TextOf(svg, "levels"), "unsigned 8-bit values as stored (128 is the middle)");
}
