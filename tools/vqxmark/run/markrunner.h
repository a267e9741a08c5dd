#pragma once
// Several inputs at once: one graph per input on up to N threads, each in
// the multithreaded apartment. Nothing is shared between the graphs but the
// registered filter and the progress counters.

#include "run/markjob.h"

#include <functional>
#include <vector>

namespace Velotra::Mark
{

// Runs every job; the results are in the order of the jobs. While they run,
// tick is called on the calling thread every few tenths of a second.
std::vector<MarkJobResult> RunMarkJobs(const std::vector<MarkJob>& jobs, unsigned threads, MarkProgress& progress,
                                       const std::function<void()>& tick);

// The processors of the machine (at least 1).
unsigned ProcessorCount();

} // namespace Velotra::Mark
