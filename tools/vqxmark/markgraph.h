#pragma once
// One signal file through a real filter graph: the tool's source, the
// registered "Velotra Signal Adapter" where the file needs a channel taken
// out or its values mapped, the registered "Velotra ChangeDetection" filter
// and the tool's sink, connected explicitly, run with no reference clock
// until the sink has the whole stream, then stopped and torn down with every
// object released.

#include "marksummary.h"

#include <atomic>
#include <cstdint>

namespace Velotra::Mark
{

class CVqxMarksFile;
struct FilePlan;
class CVqxSignalReader;
class CVqxSvgPlot;

// Runs the graph; returns the figures of the marks the sink received.
// adapter: the plan of a reader of whole frames, set on the adapter with
// channel (0-based); null: the reader hands out the channel's values.
// Raises with a text a person can act on (not registered, format refused,
// a failure while streaming). The calling thread must be in COM.
MarkFigures RunMarkGraph(CVqxSignalReader& reader, const FilePlan* adapter, unsigned channel, CVqxMarksFile& marks,
                         CVqxSvgPlot* plot, std::atomic<std::uint64_t>* progress);

} // namespace Velotra::Mark
