#pragma once
// One signal file through a real filter graph: the tool's source, the
// registered "Velotra ChangeDetection" filter and the tool's sink, connected
// explicitly, run with no reference clock until the sink has the whole
// stream, then stopped and torn down with every object released.

#include "marksummary.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Velotra::Mark
{

class CVqxEventsWriter;
class CVqxMarksFile;
class CVqxSignalReader;
class CVqxSvgPlot;

// Runs the graph; returns the figures of the marks the sink received.
// Raises with a text a person can act on (not registered, format refused,
// a failure while streaming, the console's interruption). The calling
// thread must be in COM. verbose (may be null) gets the graph as built.
MarkFigures RunMarkGraph(CVqxSignalReader& reader, CVqxMarksFile& marks, CVqxSvgPlot* plot,
                         std::atomic<std::uint64_t>* progress, CVqxEventsWriter* events = nullptr,
                         std::wstring* verbose = nullptr);

} // namespace Velotra::Mark
