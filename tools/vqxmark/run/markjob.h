#pragma once
// One channel of one input of a vqxmark run: open it, run its graph, check
// what came out, and put the marks (and the plot) into place; or say why
// not. The plan turns the command line into these jobs, a file of several
// channels into one job per channel.

#include "cli/markoptions.h"
#include "output/marksummary.h"
#include "input/signalreader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Velotra::Mark
{

class CVqxRangedMarks;

struct MarkJob
{
    std::wstring input;
    std::wstring marks;
    std::wstring plot;                  // empty: no plot
    std::wstring events;                // empty: no events file
    bool channelGiven = false;          // --channel: the plot's title names the channel
    bool verbose = false;               // -v: the result gets the graph as built
    bool strict = false;                // --strict: a warning fails the job before its outputs are committed
    const RawInput* raw = nullptr;      // null: a WAV file
    std::size_t inputIndex = 0;         // of the input on the command line
    unsigned channel = 0;               // 0-based channel of the file marked
    unsigned channels = 1;              // of the file
    bool viaAdapter = false;            // the signal adapter takes the channel out of the frames and maps it
    bool streamed = false;              // standard input, or marks to standard output: read or written once, whole
    std::wstring failure;               // not empty: the plan already knows why it cannot run
    std::optional<SignalFormat> format; // the file's, when the plan could read its header
    std::uint64_t values = 0;           // of the channel, as the plan read them
    std::uint64_t frameBytes = 0;       // input bytes of one value (a frame of the file)
    // A range of the channel in a graph of its own (rangejobs.h): values
    // [first, first + count), written into the marks file the ranges share.
    std::shared_ptr<CVqxRangedMarks> ranged; // null: the whole channel
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::size_t planIndex = 0; // of the planned job the range belongs to
};

// Values of all jobs so far and values marked, for the progress line.
struct MarkProgress
{
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> done{0};
};

struct MarkJobResult
{
    bool ok = false;
    std::wstring error;   // what went wrong, for "vqxmark: INPUT[ channel N]: error"
    FileSummary summary;  // input and channel always; the figures when ok
    std::wstring verbose; // -v: the graph as built
    // When the job started and ended (performance counter), so that the
    // ranges of one input give its wall time from the first start to the last end.
    std::int64_t startTicks = 0;
    std::int64_t endTicks = 0;
};

// The jobs of the command line, in its order: each input's header read to
// learn its channels, and its format judged by the filter's own rule, so
// that a refusal is said once per input. Never throws for an input; the
// options must outlive the jobs.
std::vector<MarkJob> PlanMarkJobs(const MarkOptions& options);

// A result that names the job's input and channel (the channel only when the
// plan did not fail: a failure of the plan is the whole file's), not yet ok.
MarkJobResult ResultFor(const MarkJob& job);

// Never throws. The calling thread must be in COM.
MarkJobResult RunMarkJob(const MarkJob& job, MarkProgress& progress);

} // namespace Velotra::Mark
