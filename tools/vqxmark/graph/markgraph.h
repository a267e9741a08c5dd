#pragma once
// One signal file through a real filter graph: the tool's source, the
// registered "Velotra Signal Adapter" where the file needs a channel taken
// out or its values mapped, the registered "Velotra ChangeDetection" filter
// and the tool's sink, connected explicitly, run with no reference clock
// until the sink has the whole stream, then stopped and torn down with every
// object released.

#include "output/marksummary.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Velotra::Mark
{

class CVqxEventsWriter;
class CVqxMarksWriter;
struct FilePlan;
class CVqxSignalReader;
class CVqxSvgPlot;

// What watches the stream besides the marks (each may be null).
struct GraphWatchers
{
    CVqxSvgPlot* plot = nullptr;                    // draws the signal and its marks
    CVqxEventsWriter* events = nullptr;             // lists the changes with their values
    std::atomic<std::uint64_t>* progress = nullptr; // counts the marks received
    std::wstring* verbose = nullptr;                // gets the graph as built
};

// Runs the graph; returns the figures of the marks the sink received after
// the first skip ones (dropped). adapter: the file's plan when the signal
// adapter takes the channel (0-based) out of the reader's frames or maps its
// values; null: the reader's frames are the channel's values. Raises with a
// text a person can act on (not registered, format refused, a failure while
// streaming, the console's interruption). The calling thread must be in COM.
MarkFigures RunMarkGraph(CVqxSignalReader& reader, const FilePlan* adapter, unsigned channel, CVqxMarksWriter& marks,
                         const GraphWatchers& watchers, std::uint64_t skip = 0);

} // namespace Velotra::Mark
