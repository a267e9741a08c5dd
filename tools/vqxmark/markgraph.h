#pragma once
// One signal file through a real filter graph: the tool's source, the
// registered "Velotra ChangeDetection" filter and the tool's sink, connected
// explicitly, run with no reference clock until the sink has the whole
// stream, then stopped and torn down with every object released.

#include "marksummary.h"

#include <atomic>
#include <cstdint>

namespace Velotra::Mark
{

class CVqxMarksWriter;
class CVqxSignalReader;
class CVqxSvgPlot;

// Runs the graph; returns the figures of the marks the sink received after
// the first skip ones (dropped). Raises with a text a person can act on (not
// registered, format refused, a failure while streaming). The calling
// thread must be in COM.
MarkFigures RunMarkGraph(CVqxSignalReader& reader, CVqxMarksWriter& marks, CVqxSvgPlot* plot,
                         std::atomic<std::uint64_t>* progress, std::uint64_t skip = 0);

} // namespace Velotra::Mark
