/*
 * Turns planned channels into the jobs the graphs run and turns their results back into one per
 * channel. SplitMarkJobs cuts channels into ranges that hold a shared marks file; once the ranges
 * have run, GatherRangeResults merges their results and finishes each shared file. The two are
 * tied by planIndex and by order: the ranges of one channel must stay adjacent in the work list,
 * and the results must be in that list's order. JoinMarkJobs stands apart: it runs no graph and
 * joins the part files that shard runs wrote.
 */
#include "run/rangejobs.h"

#include "graph/fileplan.h"
#include "ranges/marksrange.h"
#include "ranges/partjoin.h"
#include "ranges/rangeplan.h"
#include "console/runinterrupt.h"
#include "input/signalreaderfactory.h"

#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"

#include <algorithm>

namespace Velotra::Mark
{
namespace
{

std::uint64_t InputBytes(const MarkJob& job)
{
    // A failed job weighs nothing, so it takes no share of the graphs from the others and does not
    // move the shard positions.
    return job.failure.empty() ? job.values * job.frameBytes : 0;
}

// The job's ranges, each a copy of it over the marks file they share.
void AddRanges(const MarkJob& job, const std::vector<ValueRange>& ranges, const std::shared_ptr<CVqxRangedMarks>& marks,
               std::vector<MarkJob>& work)
{
    for (const ValueRange& range : ranges)
    {
        MarkJob piece = job;
        piece.ranged = marks;
        piece.first = range.first;
        piece.count = range.count;
        work.push_back(std::move(piece));
    }
}

// Creating a shared marks file can fail (a folder that is not writable):
// the job's own failure then.
template <typename Make>
void AddRangesOrFailure(MarkJob job, const std::vector<ValueRange>& ranges, Make make, std::vector<MarkJob>& work)
{
    std::shared_ptr<CVqxRangedMarks> marks;
    try
    {
        marks = make();
    }
    catch (const CVeloException& e)
    {
        // The job goes on as a single entry without a shared file, so that its failure is still
        // reported in its place.
        job.failure = e.GetDescription(false);
        work.push_back(std::move(job));
        return;
    }
    AddRanges(job, ranges, marks, work);
}

// SplitValues counts from 0 within the range it is given. For a range that starts at value 1000,
// pieces at 0 and 300 become 1000 and 1300 of the channel.
std::vector<ValueRange> Offset(std::vector<ValueRange> ranges, std::uint64_t first)
{
    for (ValueRange& r : ranges)
        r.first += first;
    return ranges;
}

// Works in two passes. The first walks the ranges of the whole batch and keeps those that belong
// to this shard; the second divides the graphs among them, which needs mineBytes complete. The
// choice rests on byte positions in the whole batch, so each shard must be run with the same
// inputs in the same order to agree on who takes what.
void SplitShard(const std::vector<MarkJob>& planned, unsigned graphs, const ShardChoice& shard,
                std::vector<MarkJob>& work)
{
    std::uint64_t total = 0;
    for (const MarkJob& job : planned)
        total += InputBytes(job);
    // The shard's ranges, in the batch's order; then its graphs shared among them.
    struct Mine
    {
        std::size_t job;
        ValueRange range;
        std::uint32_t part, parts;
    };
    std::vector<Mine> mine;
    std::uint64_t at = 0, mineBytes = 0;
    for (std::size_t j = 0; j < planned.size(); ++j)
    {
        const MarkJob& job = planned[j];
        if (!job.failure.empty())
        {
            // The failure belongs to the shard that holds this position, so it is not repeated by
            // each shard. Its part numbers stay 0, as no part file is made for it.
            if (ShardOf(at, total, shard.shards) == shard.shard)
                mine.push_back({j, {}, 0, 0});
            continue;
        }
        const std::vector<ValueRange> ranges = SplitValues(job.values, job.frameBytes, shard.shards);
        for (std::size_t r = 0; r < ranges.size(); ++r)
        {
            if (ShardOf(at, total, shard.shards) == shard.shard)
            {
                mine.push_back(
                    {j, ranges[r], static_cast<std::uint32_t>(r + 1), static_cast<std::uint32_t>(ranges.size())});
                mineBytes += ranges[r].count * job.frameBytes;
            }
            // Ranges of other shards advance the position too. With ranges of 400 and 600 bytes
            // the second is judged at 400 and the next input starts at 1000, whichever shard is
            // running.
            at += ranges[r].count * job.frameBytes;
        }
    }
    for (const Mine& m : mine)
    {
        MarkJob job = planned[m.job];
        job.planIndex = m.job;
        if (!job.failure.empty())
        {
            work.push_back(std::move(job));
            continue;
        }
        const unsigned pieces = RunPieces(m.range.count * job.frameBytes, mineBytes, graphs);
        const std::vector<ValueRange> ranges =
            Offset(SplitValues(m.range.count, job.frameBytes, pieces), m.range.first);
        AddRangesOrFailure(
            job, ranges,
            [&] {
                // The header describes the whole part, not the pieces the graphs get: first and
                // count are those of the shard's range, and values is the length of the whole
                // channel.
                PartHeader header;
                header.part = m.part;
                header.parts = m.parts;
                header.channel = job.channel;
                header.channels = job.channels;
                header.input = IdentifyInput(job.input);
                header.values = job.values;
                header.first = m.range.first;
                header.count = m.range.count;
                return std::make_shared<CVqxRangedMarks>(job.marks, header);
            },
            work);
    }
}

// A failure of any range is its channel's; the first one (in value order) is told.
void Merge(const MarkJob& range, const MarkJobResult& result, MarkJobResult& merged)
{
    // The caller starts with ok true and no error, so the first failure is taken and later ones
    // leave its text alone.
    if (!result.ok)
    {
        if (merged.ok || merged.error.empty())
        {
            merged.ok = false;
            merged.error = result.error;
        }
        return;
    }
    if (merged.summary.format.empty())
        merged.verbose = result.verbose; // the ranges' graphs are alike: the first one tells
    merged.summary.format = result.summary.format;
    merged.summary.filterBits = result.summary.filterBits;
    merged.summary.adapted = result.summary.adapted;
    merged.summary.events = result.summary.events;
    merged.summary.warning = result.summary.warning;
    merged.summary.samplesPerSecond = result.summary.samplesPerSecond;
    merged.summary.marks = result.summary.marks;
    AddRangeFigures(merged.summary.figures, result.summary.figures, range.first);
    // A start of 0 means none taken yet. Ranges that ran from 500 to 900 and from 300 to 700 give
    // 300 to 900, which is 600 ticks of wall time and not the sum of 800.
    merged.startTicks = merged.startTicks == 0 ? result.startTicks : std::min(merged.startTicks, result.startTicks);
    merged.endTicks = std::max(merged.endTicks, result.endTicks);
}

} // namespace

std::vector<MarkJob> SplitMarkJobs(const std::vector<MarkJob>& planned, unsigned graphs, const ShardChoice& shard)
{
    std::vector<MarkJob> work;
    if (shard.shards != 0)
    {
        SplitShard(planned, graphs, shard, work);
        return work;
    }
    std::uint64_t total = 0;
    for (const MarkJob& job : planned)
        total += InputBytes(job);
    for (std::size_t j = 0; j < planned.size(); ++j)
    {
        MarkJob job = planned[j];
        job.planIndex = j;
        // Fewer than two ranges leave the channel whole, with no shared file; GatherRangeResults
        // tells such a job by its null ranged.
        const std::vector<ValueRange> ranges =
            SplitValues(job.values, job.frameBytes, RunPieces(InputBytes(job), total, graphs));
        // A stream is read or written once, in order: never in ranges.
        if (!job.failure.empty() || !job.plot.empty() || job.streamed || ranges.size() < 2)
        {
            work.push_back(std::move(job));
            continue;
        }
        AddRangesOrFailure(
            job, ranges, [&] { return std::make_shared<CVqxRangedMarks>(job.marks, job.events); }, work);
    }
    return work;
}

std::vector<MarkJobResult> GatherRangeResults(const std::vector<MarkJob>& planned, const std::vector<MarkJob>& work,
                                              std::vector<MarkJobResult> results, std::vector<MarkJob>& shown)
{
    std::vector<MarkJobResult> gathered;
    shown.clear();
    for (std::size_t w = 0; w < work.size();)
    {
        // Entries with the same planIndex form one channel's group, from w up to end.
        const std::size_t plan = work[w].planIndex;
        std::size_t end = w;
        while (end < work.size() && work[end].planIndex == plan)
            ++end;
        // A lone range of a shard does not take this way out: it has a shared file that must still
        // be finished below.
        if (end - w == 1 && !work[w].ranged)
        {
            gathered.push_back(std::move(results[w]));
            shown.push_back(planned[plan]);
            w = end;
            continue;
        }
        MarkJobResult merged;
        // Merge can only clear this, so it stays true just when every range succeeded.
        merged.ok = true;
        merged.summary.input = results[w].summary.input;
        merged.summary.channel = results[w].summary.channel;
        merged.summary.channels = results[w].summary.channels;
        merged.summary.signal = results[w].summary.signal;
        for (std::size_t i = w; i < end; ++i)
            Merge(work[i], results[i], merged);
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        merged.summary.wallSeconds =
            static_cast<double>(merged.endTicks - merged.startTicks) / static_cast<double>(frequency.QuadPart);
        // Every range in place: each shared file (one, or one per part) is committed.
        for (std::size_t i = w; merged.ok && i < end; ++i)
        {
            // Neighbours with the same file were covered by its first range. With files A, A, B,
            // Finish is called at the first and the third entry.
            if (i > w && work[i].ranged == work[i - 1].ranged)
                continue;
            // Sums the samples of this file's ranges only, since in a shard run one channel can
            // have several part files.
            std::uint64_t samples = 0;
            for (std::size_t k = i; k < end && work[k].ranged == work[i].ranged; ++k)
                samples += results[k].summary.figures.samples;
            try
            {
                work[i].ranged->Finish(samples);
            }
            catch (const CVeloException& e)
            {
                merged.ok = false;
                merged.error = e.GetDescription(false);
            }
        }
        // The ranges that succeeded have already added their figures; a partial sum must not pass
        // for the channel's.
        if (!merged.ok)
            merged.summary.figures = {};
        gathered.push_back(std::move(merged));
        shown.push_back(planned[plan]);
        w = end;
    }
    return gathered;
}

// Handles the channels one after another on the calling thread. Each failure is caught within its
// own turn, so there is one result per planned job, in the plan's order.
std::vector<MarkJobResult> JoinMarkJobs(const std::vector<MarkJob>& planned, MarkProgress& progress)
{
    std::vector<MarkJobResult> results;
    for (const MarkJob& job : planned)
    {
        MarkJobResult result = ResultFor(job);
        try
        {
            if (!job.failure.empty())
                VELO_THROW(job.failure);
            // Asked anew for each job, so after an interrupt the remaining ones each get this
            // error.
            if (Interrupted())
                VELO_THROW(L"interrupted before it started: nothing joined, its parts are kept");
            // The reader is opened for the format, warning and value count; no values are read
            // through it here.
            const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw, job.channel);
            const FilePlan plan = PlanFile(reader->Format(), job.channel);
            if (!plan.refusal.empty())
                VELO_THROW(plan.refusal);
            result.summary.format = DescribeFormat(reader->Format());
            result.summary.filterBits = plan.filterBits;
            result.summary.adapted = plan.viaAdapter;
            result.summary.samplesPerSecond = reader->Format().samplesPerSecond;
            result.summary.warning = reader->Warning();
            // What the parts are to be matched against, taken from the input as it is now. The
            // part number and range stay at their defaults because they differ from part to part.
            PartHeader expected;
            expected.channel = job.channel;
            expected.channels = job.channels;
            expected.input = IdentifyInput(job.input);
            expected.values = reader->ValueCount();
            // The total grows before JoinParts starts to advance done, so that done does not run
            // ahead of it.
            progress.total += expected.values;
            LARGE_INTEGER start, end, frequency;
            QueryPerformanceCounter(&start);
            const JoinedMarks joined = JoinParts(job.marks, expected, &progress.done);
            result.summary.figures = joined.figures;
            result.summary.joinedBefore = joined.before;
            QueryPerformanceCounter(&end);
            QueryPerformanceFrequency(&frequency);
            result.summary.marks = job.marks;
            result.summary.wallSeconds =
                static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
            result.ok = true;
        }
        catch (const CVeloException& e)
        {
            result.ok = false;
            result.error = e.GetDescription(false);
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace Velotra::Mark
