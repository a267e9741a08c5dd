#pragma once
// The figures of one marked stream, gathered from its marks as they arrive,
// and the summary a person reads.

#include "input/signalformat.h"

#include <windows.h>

#include <cstdint>
#include <optional>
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
    unsigned channel = 0;               // from 1, in a file of several channels; 0: a one-channel file
    unsigned channels = 1;              // of the file
    std::wstring format;                // DescribeFormat of the input
    unsigned filterBits = 0;            // the width of the values the filter was given (0: not known)
    bool adapted = false;               // the signal adapter took the channel out or mapped the values
    std::wstring marks;                 // the marks file written
    std::wstring plot;                  // the plot written, or empty
    std::wstring events;                // the events file written, or empty
    std::optional<SignalFormat> signal; // the file's format, when its header could be read
    std::wstring warning;               // how the input was read, when a person should know (else empty)
    DWORD samplesPerSecond = 0;
    double wallSeconds = 0;
    MarkFigures figures;
    bool joinedBefore = false; // --join found the marks joined by an earlier run: figures.samples not known
};

// The peak working set of this process so far, in bytes (0 if unknown).
std::uint64_t PeakMemoryBytes();

// "  peak memory    12.5 MiB (the whole process)\n"
std::wstring FormatPeakMemory(std::uint64_t bytes);

// The readable block of one file: values, changes, ratio, samples, first and
// last change (value index and time), wall time, values per second.
std::wstring FormatFileSummary(const FileSummary& summary);

struct RunTotals
{
    std::size_t files = 0;    // inputs
    std::size_t failed = 0;   // inputs of which a channel failed
    std::size_t channels = 0; // channels marked or tried, each in its own graph
    std::uint64_t values = 0; // of the channels marked
    std::uint64_t changes = 0;
    unsigned jobs = 0; // graphs at once
    double wallSeconds = 0;
};

// "a.wav" or "a.wav channel 2": the name of a block of the summary.
std::wstring SummaryName(const FileSummary& summary);

// The line under several files or channels: files (and channels, when a
// file has several), values, changes, wall time of the whole run and its
// values per second.
std::wstring FormatTotalSummary(const RunTotals& totals);

} // namespace Velotra::Mark
