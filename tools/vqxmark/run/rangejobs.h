#pragma once
// The planned jobs (one per channel of an input) turned into the jobs the
// graphs run: whole channels, ranges of a large one that share its marks
// file, or the ranges of one shard of a scheduler's batch that write part
// files; and the ranges' results gathered back into one per channel, whose
// marks file is put into place only when every range succeeded.

#include "run/markjob.h"

#include <vector>

namespace Velotra::Mark
{

struct ShardChoice
{
    unsigned shard = 0; // from 1; 0: no shards, the whole batch
    unsigned shards = 0;
};

// graphs: graphs run at once. A channel is split into ranges when its share
// of the graphs is more than one and its input has room for ranges of
// kMinRangeBytes; a channel with a plot stays whole. With a shard: only its
// ranges, each written to its part file (and split further among the
// graphs). Never throws for a job: a marks file that cannot be created
// becomes the job's failure.
std::vector<MarkJob> SplitMarkJobs(const std::vector<MarkJob>& planned, unsigned graphs, const ShardChoice& shard);

// results: those of work, in its order. Returns one result per planned job
// that has work, in the plan's order (in a shard run, those with a range in
// the shard), with the whole channel's figures (a shard's: those of its
// ranges); commits the shared marks files of the ranges that all succeeded.
std::vector<MarkJobResult> GatherRangeResults(const std::vector<MarkJob>& planned, const std::vector<MarkJob>& work,
                                              std::vector<MarkJobResult> results, std::vector<MarkJob>& shown);

// --join: each planned job's part files joined into its marks file. Once
// interrupted, the jobs not yet committed stop, their parts kept.
std::vector<MarkJobResult> JoinMarkJobs(const std::vector<MarkJob>& planned, MarkProgress& progress);

} // namespace Velotra::Mark
