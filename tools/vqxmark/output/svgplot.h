#pragma once
// The picture of one marked signal: the signal above, its change marks below,
// on one time axis, as SVG. Values are gathered into a fixed number of pixel
// columns (minimum, maximum and changes per column) as they stream by, so a
// plot of a million values is as readable, and as small, as one of a thousand.
// It draws the recording's own values (output/signalvalues.h), not the ones
// the filter is given: floats as numbers, mu-law and A-law decoded to linear,
// unsigned 8-bit as stored. NaNs and infinities are counted, not drawn.

#include "output/signalvalues.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Velotra::Mark
{

class CVqxSvgPlot
{
public:
    static constexpr unsigned kColumns = 1000;

    // totalValues: the values the stream will have; values: how they sit in
    // the frames AddSignal gets.
    CVqxSvgPlot(std::uint64_t totalValues, DWORD samplesPerSecond, const SignalValues& values,
                unsigned columns = kColumns);

    // The frames the source plays, in stream order (whole frames).
    void AddSignal(std::span<const BYTE> bytes);
    // The marks in stream order.
    void AddMarks(std::span<const BYTE> marks);

    // The SVG document (UTF-8); title names the input.
    std::string Render(const std::wstring& title) const;

    struct Column
    {
        double minimum = 0;
        double maximum = 0;
        std::uint32_t values = 0; // drawn: NaNs and infinities left out
        std::uint32_t marks = 0;
        std::uint32_t changes = 0;
    };
    const std::vector<Column>& Columns() const { return m_columns; }
    // The column of a value index.
    std::size_t ColumnOf(std::uint64_t index) const;

private:
    // The picture's parts, top to bottom, each appended to the document.
    struct Frame;
    void RenderHeading(std::string& svg, const Frame& frame, const std::wstring& title) const;
    void RenderSignal(std::string& svg, const Frame& frame) const;
    void RenderChanges(std::string& svg, const Frame& frame) const;
    void RenderTimeAxis(std::string& svg, const Frame& frame) const;

    std::uint64_t m_total;
    DWORD m_rate;
    SignalValues m_values;
    std::vector<Column> m_columns;
    std::uint64_t m_signalIndex = 0;
    std::uint64_t m_markIndex = 0;
    bool m_haveRange = false;
    double m_minimum = 0;
    double m_maximum = 0;
    std::uint64_t m_notDrawn = 0; // NaNs and infinities
};

} // namespace Velotra::Mark
