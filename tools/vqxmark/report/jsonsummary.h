#pragma once
// The summaries of a run as one JSON document, for scripts: the same
// figures as the text summary, with full precision.
//
// {"summaries": [{"input": "a.wav", "channel": 1, "channels": 2, "sampleRate": 48000,
//     "bitsPerSample": 16, "formatTag": 1, "filterBits": 16, "ok": true,
//     "format": "...", "warning": null or "...", "marks": "a.wav.ch1.marks", "plot": null, "events": null,
//     "values": 10, "changes": 3, "changePercent": 30.0, "samples": 1,
//     "firstChange": {"index": 2, "value": 2, "seconds": 0.002}, "lastChange": {...} or null,
//     "wallSeconds": 0.01, "valuesPerSecond": 1000.0 or null},
//    {"input": "b.wav", "channel": null, "ok": false, "error": "..."}],
//  "total": {"files": 2, "failed": 1, "channels": 3, "values": 10, "changes": 3,
//     "graphsAtOnce": 2, "wallSeconds": 0.02, "valuesPerSecond": 500.0 or null},
//  "peakMemoryBytes": 12345678 or null}
//
// channel counts from 1 in a file of several channels and is null for a
// file of one. The format's numbers (channels to filterBits: the width of
// the values the filter was given) appear whenever the file's header was
// read, a refused file's too (but filterBits, which only a marked file
// has); a file that could not be opened has none.
// firstChange's "value" repeats "index" for the scripts that read it so.

#include "run/markjob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velotra::Mark
{

// A JSON string of the text, and a number with full precision.
std::wstring JsonString(const std::wstring& text);
std::wstring JsonReal(double value);

std::wstring FormatJsonSummary(const std::vector<MarkJobResult>& results, const RunTotals& totals,
                               std::uint64_t peakMemoryBytes);

} // namespace Velotra::Mark
