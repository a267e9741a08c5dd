#include "output/svgplot.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <regex>

using Velotra::Mark::CVqxSvgPlot;

namespace
{

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// The d attribute of the path with that id.
std::string PathData(const std::string& svg, const std::string& id)
{
    const std::size_t at = svg.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return {};
    const std::size_t d = svg.find(" d=\"", at) + 4;
    return svg.substr(d, svg.find('"', d) - d);
}

} // namespace

TEST(SvgPlot, DecimatesAMillionValuesIntoColumnsWithTheirExtremesAndChanges)
{
    constexpr std::uint64_t kValues = 1000000;
    CVqxSvgPlot plot(kValues, 100000, 2);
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
    CVqxSvgPlot plot(3, 10, 1);
    const std::vector<BYTE> values{0xFF, 0xFF, 0xFF}; // -1 three times
    plot.AddSignal(values);
    plot.AddMarks(std::vector<BYTE>{128, 128, 128});
    ASSERT_EQ(plot.Columns().size(), 3u);
    EXPECT_EQ(plot.Columns()[0].minimum, -1);
    const std::string svg = plot.Render(L"flat");
    EXPECT_EQ(PathData(svg, "changes"), "");
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);

    CVqxSvgPlot empty(0, 10, 2);
    EXPECT_NE(empty.Render(L"empty").find("</svg>"), std::string::npos);
}

TEST(SvgPlot, TheChangeStripIsDrawnToItsScale)
{
    // Two columns of 100 values: one lone change, then every value changed.
    CVqxSvgPlot plot(200, 1000, 1, 2);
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
