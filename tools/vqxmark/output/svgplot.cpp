/*
 * Turns two parallel streams, sample frames and one mark byte per value, into an SVG picture.
 * AddSignal and AddMarks each keep a running index and map it through ColumnOf, so their calls may
 * interleave freely, but both streams must start at value 0 and skip nothing for the panels to
 * line up. They fold values into per-column totals, and AddSignal also widens the plot's overall
 * range. Render reads only those totals, derives a Frame from them and passes one string through
 * the four parts, whose order is the order of the elements in the document.
 */
#include "output/svgplot.h"

#include "input/signalformat.h"
#include "console/usertext.h"
#include "diagnostics/veloraise.h"
#include "text/textconversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Velotra::Mark
{
namespace
{

// Layout in pixels.
constexpr double kLeft = 80;
constexpr double kRight = 20;
// Going down, the signal panel spans 40 to 340, the change strip 360 to 420, the axis ticks 430 to
// 435 with labels at 448, and the caption sits at 476, inside kHeight. Moving one means moving
// those below it.
constexpr double kSignalTop = 40;
constexpr double kSignalHeight = 300;
constexpr double kMarksTop = 360;
constexpr double kMarksHeight = 60;
constexpr double kAxisTop = 430;
constexpr double kCaptionTop = 476;
constexpr double kHeight = 490;
// The least height of a column's change tick, so that a lone change shows.
constexpr double kMinTick = 2;

std::string Fixed(double value, int decimals = 1)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Escape(const std::string& text)
{
    // Working byte by byte suits UTF-8, because the bytes of its multi-byte characters never equal
    // these four ASCII ones. Input is read once, so the & of an inserted entity is not escaped
    // again.
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A tick step of 1, 2 or 5 times a power of ten giving about eight ticks.
double TickStep(double span)
{
    // The early return keeps 0 away from log10. A span of 10 gives rough 1.25 and power 1, so 2 is
    // the first factor that fits: step 2, six ticks from 0 to 10.
    if (span <= 0)
        return 1;
    const double rough = span / 8;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (rough <= factor * power)
            return factor * power;
    return 10 * power;
}

// A level as the axis shows it: an integer as such, else six significant digits.
std::string LevelLabel(double value)
{
    // Six digits alone would turn 1234567 into 1.23457e+06, so integers below 1e15, which a double
    // holds exactly, are printed in full.
    char text[64];
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string TickLabel(double seconds, double step)
{
    // Enough decimals to tell neighbouring ticks apart: for a step of 0.05, -log10 is about 1.3,
    // rounded up to 2.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    return Fixed(seconds, decimals) + " s";
}

} // namespace

// At least one column and at most one per value: 250 values give 250 columns, and 0 values give 1,
// so divisions by the number of columns never meet zero.
CVqxSvgPlot::CVqxSvgPlot(std::uint64_t totalValues, DWORD samplesPerSecond, const SignalValues& values,
                         unsigned columns)
    : m_total(totalValues)
    , m_rate(samplesPerSecond)
    , m_values(values)
    , m_columns(static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(columns, totalValues))))
{
}

std::size_t CVqxSvgPlot::ColumnOf(std::uint64_t index) const
{
    // Value 1250 of 2500 over 1000 columns lands in 1250 * 1000 / 2500 = 500. An index at or past
    // the total is held to the last column, so a stream longer than announced stays inside
    // m_columns.
    if (m_total == 0)
        return 0;
    const std::uint64_t column = index * m_columns.size() / m_total;
    return static_cast<std::size_t>(std::min<std::uint64_t>(column, m_columns.size() - 1));
}

void CVqxSvgPlot::AddSignal(std::span<const BYTE> bytes)
{
    const std::size_t count = bytes.size() / m_values.frameBytes;
    const BYTE* p = bytes.data() + m_values.offset;
    for (std::size_t i = 0; i < count; ++i, p += m_values.frameBytes)
    {
        const double value = m_values.Level(p);
        // The index advances even for a value then skipped as NaN or infinite; otherwise all later
        // values would slide left against their marks.
        Column& column = m_columns[ColumnOf(m_signalIndex++)];
        if (!std::isfinite(value))
        {
            ++m_notDrawn;
            continue;
        }
        // The first finite value sets both bounds, because the zeros they start from would
        // otherwise count as levels: a column of 5 and 7 would get the minimum 0. m_haveRange does
        // the same for the whole plot.
        if (column.values++ == 0)
            column.minimum = column.maximum = value;
        column.minimum = std::min(column.minimum, value);
        column.maximum = std::max(column.maximum, value);
        if (!m_haveRange)
            m_minimum = m_maximum = value;
        m_haveRange = true;
        m_minimum = std::min(m_minimum, value);
        m_maximum = std::max(m_maximum, value);
    }
}

void CVqxSvgPlot::AddMarks(std::span<const BYTE> marks)
{
    for (const BYTE mark : marks)
    {
        Column& column = m_columns[ColumnOf(m_markIndex++)];
        ++column.marks;
        // The comparison adds 1 for a byte of 127 and 0 for any other, while marks counts them all
        // as the base of the share.
        column.changes += mark == 127;
    }
}

// Where the parts of the picture go: the widths, and the signal panel's
// scale, with a margin of 5 % that keeps the extremes off the frame.
struct CVqxSvgPlot::Frame
{
    Frame(std::size_t columns, double minimum, double maximum)
        : columnWidth(plotWidth / static_cast<double>(columns))
        , span(maximum == minimum ? 1.0 : maximum - minimum)
        , low(minimum - 0.05 * span)
        , high(maximum + 0.05 * span)
    {
    }
    // The middle of a column, and the height of a level.
    double X(std::size_t column) const { return kLeft + (static_cast<double>(column) + 0.5) * columnWidth; }
    // SVG's y grows downwards, so high maps to the panel's top. For levels -1 to 1, high is 1.1
    // and low -1.1, and level 1 lands at 40 + 0.1 / 2.2 * 300 = 53.6. A constant signal takes span
    // 1 and lands in the middle, at 190.
    double Y(double value) const { return kSignalTop + (high - value) / (high - low) * kSignalHeight; }

    // Members are initialised in the order declared here: columnWidth needs plotWidth, and low and
    // high need span. The panel keeps its 1000 pixels for fewer columns, so 250 columns are 4
    // pixels wide each.
    const double plotWidth = kColumns;
    const double width = kLeft + plotWidth + kRight;
    const double columnWidth;
    const double span;
    const double low;
    const double high;
};

std::string CVqxSvgPlot::Render(const std::wstring& title) const
{
    const Frame frame(m_columns.size(), m_minimum, m_maximum);
    std::string svg;
    RenderHeading(svg, frame, title);
    RenderSignal(svg, frame);
    RenderChanges(svg, frame);
    RenderTimeAxis(svg, frame);
    svg += "</svg>\n";
    return svg;
}

// The document's start, the title, and what the axis shows where it is not
// the plain integers of the file.
void CVqxSvgPlot::RenderHeading(std::string& svg, const Frame& frame, const std::wstring& title) const
{
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(frame.width, 0) + "\" height=\"" +
           Fixed(kHeight, 0) + "\" viewBox=\"0 0 " + Fixed(frame.width, 0) + " " + Fixed(kHeight, 0) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Fixed(kLeft, 0) + "\" y=\"24\" font-size=\"14\">" + Escape(Text::ToUtf8(title)) + "</text>\n";
    std::string levels = m_values.LevelCaption();
    // The count follows the caption after a semicolon, or stands alone when the caption is empty.
    if (m_notDrawn != 0)
        levels += std::string(levels.empty() ? "" : "; ") + std::to_string(m_notDrawn) +
                  (m_notDrawn == 1 ? " NaN or infinite value" : " NaN or infinite values") + " not drawn";
    if (!levels.empty())
        svg += "<text id=\"levels\" x=\"" + Fixed(frame.width - kRight, 0) +
               "\" y=\"24\" font-size=\"11\" fill=\"#555\" text-anchor=\"end\">" + Escape(levels) + "</text>\n";
}

// Per column a stroke from its maximum to its minimum, joined to the next
// column, so the envelope of a dense signal stays visible.
void CVqxSvgPlot::RenderSignal(std::string& svg, const Frame& frame) const
{
    svg += "<path id=\"signal\" fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1\" d=\"";
    bool first = true;
    for (std::size_t c = 0; c < m_columns.size(); ++c)
    {
        const Column& column = m_columns[c];
        // A column without finite values adds no point, so the line runs straight from the last
        // drawn column to the next one.
        if (column.values == 0)
            continue;
        svg += first ? "M" : " L";
        first = false;
        svg += Fixed(frame.X(c)) + "," + Fixed(frame.Y(column.maximum));
        if (column.minimum != column.maximum)
            svg += " L" + Fixed(frame.X(c)) + "," + Fixed(frame.Y(column.minimum));
    }
    svg += "\"/>\n";
    svg += "<text x=\"" + Fixed(kLeft - 6, 0) + "\" y=\"" + Fixed(frame.Y(m_maximum) + 4, 0) +
           "\" text-anchor=\"end\">" + LevelLabel(m_maximum) + "</text>\n";
    svg += "<text x=\"" + Fixed(kLeft - 6, 0) + "\" y=\"" + Fixed(frame.Y(m_minimum) + 4, 0) +
           "\" text-anchor=\"end\">" + LevelLabel(m_minimum) + "</text>\n";
    svg += "<rect x=\"" + Fixed(kLeft, 0) + "\" y=\"" + Fixed(kSignalTop, 0) + "\" width=\"" +
           Fixed(frame.plotWidth, 0) + "\" height=\"" + Fixed(kSignalHeight, 0) +
           "\" fill=\"none\" stroke=\"#999\"/>\n";
}

// One tick per column with changes, as tall as the share of changed values
// in it on the strip's scale of 0 to 100 % (a lone change still shows, as a
// tick of kMinTick pixels).
void CVqxSvgPlot::RenderChanges(std::string& svg, const Frame& frame) const
{
    svg += "<g id=\"changescale\" font-size=\"10\" text-anchor=\"end\">";
    svg += "<text x=\"" + Fixed(kLeft - 6, 0) + "\" y=\"" + Fixed(kMarksTop + 8, 0) + "\">100 %</text>";
    svg += "<text x=\"" + Fixed(kLeft - 6, 0) + "\" y=\"" + Fixed(kMarksTop + kMarksHeight / 2 + 4, 0) +
           "\" font-size=\"12\">changes</text>";
    svg += "<text x=\"" + Fixed(kLeft - 6, 0) + "\" y=\"" + Fixed(kMarksTop + kMarksHeight, 0) + "\">0 %</text>";
    svg += "</g>\n";
    svg += "<line x1=\"" + Fixed(kLeft, 0) + "\" y1=\"" + Fixed(kMarksTop + kMarksHeight / 2, 0) + "\" x2=\"" +
           Fixed(kLeft + frame.plotWidth, 0) + "\" y2=\"" + Fixed(kMarksTop + kMarksHeight / 2, 0) +
           "\" stroke=\"#ddd\" stroke-dasharray=\"4 4\"/>\n";
    // Ticks take four fifths of their column, which leaves a gap between neighbours, but never
    // less than one pixel: 250 columns give 3.2.
    svg += "<path id=\"changes\" fill=\"none\" stroke=\"#c62828\" stroke-width=\"" +
           Fixed(std::max(1.0, frame.columnWidth * 0.8)) + "\" d=\"";
    bool first = true;
    for (std::size_t c = 0; c < m_columns.size(); ++c)
    {
        const Column& column = m_columns[c];
        if (column.changes == 0)
            continue;
        const double share = static_cast<double>(column.changes) / std::max<std::uint32_t>(1, column.marks);
        // 25 changes among 50 marks give a share of 0.5 and a tick of 30 pixels, from 420 up to
        // 390; 1 among 50 would give 1.2 and is raised to 2.
        const double height = std::max(kMinTick, kMarksHeight * share);
        svg += first ? "M" : " M";
        first = false;
        svg +=
            Fixed(frame.X(c)) + "," + Fixed(kMarksTop + kMarksHeight) + " V" + Fixed(kMarksTop + kMarksHeight - height);
    }
    svg += "\"/>\n";
    svg += "<rect x=\"" + Fixed(kLeft, 0) + "\" y=\"" + Fixed(kMarksTop, 0) + "\" width=\"" +
           Fixed(frame.plotWidth, 0) + "\" height=\"" + Fixed(kMarksHeight, 0) + "\" fill=\"none\" stroke=\"#999\"/>\n";
}

// The time axis both panels share, and under it what a change tick's column holds.
void CVqxSvgPlot::RenderTimeAxis(std::string& svg, const Frame& frame) const
{
    const double duration = m_rate != 0 ? static_cast<double>(m_total) / m_rate : 0.0;
    const double step = TickStep(duration);
    svg += "<g id=\"time\" stroke=\"#333\">\n";
    // A rate or total of 0 gives duration 0 and no ticks, which also guards the division by
    // duration. The slack of a billionth of a step admits the last tick when repeated addition has
    // pushed t slightly past the end.
    for (double t = 0; duration > 0 && t <= duration + step * 1e-9; t += step)
    {
        const double tx = kLeft + t / duration * frame.plotWidth;
        svg += "<line x1=\"" + Fixed(tx) + "\" y1=\"" + Fixed(kAxisTop, 0) + "\" x2=\"" + Fixed(tx) + "\" y2=\"" +
               Fixed(kAxisTop + 5, 0) + "\"/>";
        svg += "<text x=\"" + Fixed(tx) + "\" y=\"" + Fixed(kAxisTop + 18, 0) +
               "\" stroke=\"none\" text-anchor=\"middle\">" + TickLabel(t, step) + "</text>\n";
    }
    svg += "</g>\n";
    // Rounded up: 2500 values in 1000 columns give 3, the most a column holds, though some hold 2.
    const std::uint64_t perColumn = (m_total + m_columns.size() - 1) / m_columns.size();
    svg += "<text id=\"changecaption\" x=\"" + Fixed(kLeft, 0) + "\" y=\"" + Fixed(kCaptionTop, 0) +
           "\" font-size=\"11\" fill=\"#555\">changes: the share of values that changed in each column of " +
           std::to_string(perColumn) + (perColumn == 1 ? " value" : " values") + "</text>\n";
}

} // namespace Velotra::Mark
