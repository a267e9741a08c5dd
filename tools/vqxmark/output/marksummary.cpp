/*
 * Adds up the figures of one marked stream and turns the results of a run into the lines of its
 * summary. AddSample must see the samples in stream order, because it turns positions inside a
 * sample into positions in the whole stream by the count of values that came before. The Format
 * functions read only the figures handed to them and return text, so calling them changes nothing.
 * Figures with no meaningful value, such as a rate over no time, get a placeholder instead of a
 * division by zero.
 */
#include "output/marksummary.h"

#include "output/markscan.h"

#include "text/velotext.h"

#include <psapi.h>

#include <algorithm>

namespace Velotra::Mark
{
namespace
{

std::wstring Number(std::uint64_t value)
{
    return std::to_wstring(value);
}

std::wstring PerSecond(std::uint64_t values, double seconds)
{
    // A wall time of zero gives "-", as dividing by it would print an infinity or a NaN.
    if (seconds <= 0)
        return L"-";
    return Text::FormatString(L"%.0f values/s", static_cast<double>(values) / seconds);
}

std::wstring ChangeAt(std::int64_t index, DWORD rate)
{
    if (index < 0)
        return L"none";
    // Index 22050 at a rate of 44100 gives 0.500000 s. With a rate of 0 the index is still right
    // but the time reads 0.000000 s.
    const double seconds = rate != 0 ? static_cast<double>(index) / rate : 0.0;
    return Text::FormatString(L"at index %s, %.6f s", std::to_wstring(index), seconds);
}

} // namespace

void CVqxMarkSummary::AddSample(std::span<const BYTE> marks)
{
    // Taken before values grows below: scan counts from the start of this sample, so after 1000
    // earlier values a change at 5 is value 1005 of the stream.
    const std::uint64_t base = m_figures.values;
    const MarkScan scan = ScanMarks(marks);
    // With at least one change, first and last are both 0 or more, so the casts to unsigned never
    // meet the -1 that stands for none.
    if (scan.changes != 0)
    {
        // Set once, by the first sample that holds a change; lastChange moves on with each later
        // one.
        if (m_figures.firstChange < 0)
            m_figures.firstChange = static_cast<std::int64_t>(base + static_cast<std::uint64_t>(scan.first));
        m_figures.lastChange = static_cast<std::int64_t>(base + static_cast<std::uint64_t>(scan.last));
    }
    m_figures.values += marks.size();
    m_figures.changes += scan.changes;
    m_figures.foreign += scan.foreign;
    ++m_figures.samples;
}

std::wstring FormatFileSummary(const FileSummary& s)
{
    const MarkFigures& f = s.figures;
    // 3 changes in 1200 values give 0.250 %; an empty stream gives 0.
    const double ratio = f.values != 0 ? 100.0 * static_cast<double>(f.changes) / static_cast<double>(f.values) : 0.0;
    std::wstring text = s.adapted ? Text::FormatString(L"%s  (%s; the filter is given %u-bit values)\n", SummaryName(s),
                                                       s.format, s.filterBits)
                                  : Text::FormatString(L"%s  (%s)\n", SummaryName(s), s.format);
    text += L"  values read    " + Number(f.values) + L"\n";
    text += L"  changes        " + Number(f.changes) + L"\n";
    text += Text::FormatString(L"  change ratio   %.3f %%\n", ratio);
    text += L"  samples        " +
            (s.joinedBefore ? std::wstring(L"not known (joined by an earlier run)") : Number(f.samples)) + L"\n";
    text += L"  first change   " + ChangeAt(f.firstChange, s.samplesPerSecond) + L"\n";
    text += L"  last change    " + ChangeAt(f.lastChange, s.samplesPerSecond) + L"\n";
    text += L"  marks          " + (s.marks == L"-" ? std::wstring(L"standard output") : s.marks) + L"\n";
    if (!s.plot.empty())
        text += L"  plot           " + s.plot + L"\n";
    if (!s.events.empty())
        text += L"  events         " + s.events + L"\n";
    text += Text::FormatString(L"  wall time      %.3f s\n", s.wallSeconds);
    text += L"  throughput     " + PerSecond(f.values, s.wallSeconds) + L"\n";
    return text;
}

std::uint64_t PeakMemoryBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}

std::wstring FormatPeakMemory(std::uint64_t bytes)
{
    // 13107200 bytes print as 12.5 MiB.
    return Text::FormatString(L"  peak memory    %.1f MiB (the whole process)\n",
                              static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::wstring SummaryName(const FileSummary& summary)
{
    if (summary.channel == 0)
        return summary.input;
    return summary.input + L" channel " + Number(summary.channel);
}

std::wstring FormatTotalSummary(const RunTotals& t)
{
    std::wstring text = Text::FormatString(L"total: %u files", static_cast<unsigned>(t.files));
    if (t.failed != 0)
        text += Text::FormatString(L" (%u failed)", static_cast<unsigned>(t.failed));
    // The channels are named only when their count differs from that of the files, since otherwise
    // the number would just appear twice.
    if (t.channels != t.files)
        text += L", " + Number(t.channels) + L" channels";
    text += L", " + Number(t.values) + L" values, " + Number(t.changes) + L" changes, ";
    text += Text::FormatString(t.jobs == 1 ? L"%u graph at once, wall time %.3f s, "
                                           : L"%u graphs at once, wall time %.3f s, ",
                               t.jobs, t.wallSeconds);
    // The rate is over the wall time of the whole run, so graphs working at the same time raise it
    // above that of a single one.
    text += PerSecond(t.values, t.wallSeconds) + L"\n";
    return text;
}

} // namespace Velotra::Mark
