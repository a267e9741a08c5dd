#pragma once
// The figures of one marked stream, gathered from its marks as they arrive,
// and the summary a person reads.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

namespace Velotra::Mark
{

struct MarkFigures
{
    std::uint64_t values = 0;      // marks received: one per value
    std::uint64_t changes = 0;     // marks 127
    std::uint64_t samples = 0;     // media samples received
    std::uint64_t foreign = 0;     // bytes that are neither 127 nor 128
    std::int64_t firstChange = -1; // value index of the first 127, -1 if none
    std::int64_t lastChange = -1;
};

class CVqxMarkSummary
{
public:
    // The marks of one media sample, in stream order.
    void AddSample(std::span<const BYTE> marks);
    const MarkFigures& Figures() const { return m_figures; }

private:
    MarkFigures m_figures;
};

struct FileSummary
{
    std::wstring input;
    std::wstring format;      // DescribeFormat of the input
    std::wstring marks;       // the marks file written
    std::wstring plot;        // the plot written, or empty
    DWORD samplesPerSecond = 0;
    double wallSeconds = 0;
    MarkFigures figures;
};

// The peak working set of this process so far, in bytes (0 if unknown).
std::uint64_t PeakMemoryBytes();

// "  peak memory    12.5 MiB (the whole process)\n"
std::wstring FormatPeakMemory(std::uint64_t bytes);

// The readable block of one file: values, changes, ratio, samples, first and
// last change (value index and time), wall time, values per second.
std::wstring FormatFileSummary(const FileSummary& summary);

// The line under several files: files, values, changes, wall time of the
// whole run and its values per second.
std::wstring FormatTotalSummary(std::size_t files, std::size_t failed, std::uint64_t values, std::uint64_t changes,
                                unsigned jobs, double wallSeconds);

} // namespace Velotra::Mark
