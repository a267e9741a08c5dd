#pragma once
// One input of a vqxmark run: open it, run its graph, check what came out,
// and put the marks (and the plot) into place; or say why not.

#include "marksummary.h"
#include "signalreader.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Velotra::Mark
{

struct MarkJob
{
    std::wstring input;
    std::wstring marks;
    std::wstring plot;             // empty: no plot
    const RawInput* raw = nullptr; // null: a WAV file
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
    std::wstring error; // what went wrong, for "vqxmark: INPUT: error"
    FileSummary summary;
};

// Never throws. The calling thread must be in COM.
MarkJobResult RunMarkJob(const MarkJob& job, MarkProgress& progress);

} // namespace Velotra::Mark
