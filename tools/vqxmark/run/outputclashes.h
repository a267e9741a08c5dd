#pragma once
// A run's files checked before any graph runs: two outputs (marks, plot,
// events, part files, of any inputs and channels) that name one file would
// leave only the last one written, and an output that names an input would
// destroy it; either refuses the whole run.

#include "run/markjob.h"
#include "run/rangejobs.h"

#include <string>
#include <vector>

namespace Velotra::Mark
{

// The planned jobs (those the plan already failed write nothing); shard: the
// part files a shard run writes instead of the marks; join: the marks only.
// Returns "" or what clashes: "the marks of d1\x.wav and the marks of
// d2\x.wav are one file, C:\out\x.wav.marks".
std::wstring FindOutputClash(const std::vector<MarkJob>& planned, const ShardChoice& shard, bool join);

} // namespace Velotra::Mark
