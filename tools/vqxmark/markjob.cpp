#include "markjob.h"

#include "fileplan.h"
#include "markgraph.h"
#include "marksfile.h"
#include "svgplot.h"
#include "usertext.h"

#include "diagnostics/veloexception.h"
#include "diagnostics/veloraise.h"

#include <memory>
#include <optional>

namespace Velotra::Mark
{
namespace
{

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void PlanInput(const MarkOptions& options, std::size_t index, std::vector<MarkJob>& jobs)
{
    MarkJob job;
    job.input = options.inputs[index];
    job.inputIndex = index;
    job.plot = options.plot;
    job.raw = options.raw ? &options.rawInput : nullptr;
    job.channel = options.channel != 0 ? options.channel - 1 : 0;
    job.marks = MarksPathFor(options, job.input);
    try
    {
        const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw, job.channel);
        const SignalFormat& format = reader->Format();
        job.channels = format.channels;
        const FilePlan plan = PlanFile(format, job.channel);
        job.failure = plan.refusal;
        job.viaAdapter = plan.viaAdapter;
        if (job.failure.empty() && format.channels > 1 && options.channel == 0)
        {
            const std::wstring several = L" names one file, but it has " + std::to_wstring(format.channels) +
                                         L" channels: give --channel N as well";
            if (!options.output.empty())
                job.failure = L"-o" + several;
            else if (!options.plot.empty())
                job.failure = L"--plot" + several;
        }
    }
    catch (const CVeloException& e)
    {
        job.failure = e.GetDescription(false);
    }
    if (!job.failure.empty() || job.channels == 1)
    {
        jobs.push_back(job);
        return;
    }
    const unsigned first = options.channel != 0 ? job.channel : 0;
    const unsigned last = options.channel != 0 ? job.channel : job.channels - 1;
    for (unsigned channel = first; channel <= last; ++channel)
    {
        job.channel = channel;
        job.marks = MarksPathFor(options, job.input, channel + 1);
        jobs.push_back(job);
    }
}

void Run(const MarkJob& job, MarkProgress& progress, MarkJobResult& result)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    if (!job.failure.empty())
        VELO_THROW(job.failure);
    const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw, job.channel);
    const SignalFormat& format = reader->Format();
    const FilePlan plan = PlanFile(format, job.channel);
    if (!plan.refusal.empty())
        VELO_THROW(plan.refusal);
    const std::uint64_t values = reader->ValueCount();
    progress.total += values;
    result.summary.format = DescribeFormat(format);
    result.summary.filterBits = plan.filterBits;
    result.summary.adapted = plan.viaAdapter;
    result.summary.samplesPerSecond = format.samplesPerSecond;
    result.summary.warning = reader->Warning();

    CVqxMarksFile marks(job.marks);
    std::optional<CVqxSvgPlot> plot;
    if (!job.plot.empty())
        plot.emplace(values, format.samplesPerSecond, plan.filterBits / 8u);

    const MarkFigures figures = RunMarkGraph(*reader, plan.viaAdapter ? &plan : nullptr, job.channel, marks,
                                             plot ? &*plot : nullptr, &progress.done);
    // Every value gets exactly one mark, and marks are 127 or 128: anything
    // else is lost or corrupted data, never a result.
    if (figures.values != values)
        VELO_THROW_ARGS(L"the graph delivered %1 marks for %2 values; no marks file written",
                        std::to_wstring(figures.values), std::to_wstring(values));
    if (figures.foreign != 0)
        VELO_THROW_ARGS(L"the graph delivered %1 bytes that are no change marks; no marks file written",
                        std::to_wstring(figures.foreign));
    marks.Commit();
    if (plot)
        plot->Write(job.plot, job.input);
    QueryPerformanceCounter(&end);

    result.summary.marks = job.marks;
    result.summary.plot = job.plot;
    result.summary.figures = figures;
    result.summary.wallSeconds = Seconds(start, end);
    result.ok = true;
}

} // namespace

std::vector<MarkJob> PlanMarkJobs(const MarkOptions& options)
{
    std::vector<MarkJob> jobs;
    for (std::size_t i = 0; i < options.inputs.size(); ++i)
        PlanInput(options, i, jobs);
    return jobs;
}

MarkJobResult RunMarkJob(const MarkJob& job, MarkProgress& progress)
{
    MarkJobResult result;
    result.summary.input = job.input;
    result.summary.channels = job.channels;
    // A failure of the plan is the whole file's.
    result.summary.channel = job.failure.empty() && job.channels > 1 ? job.channel + 1 : 0;
    try
    {
        Run(job, progress, result);
    }
    catch (const CVeloException& e)
    {
        result.ok = false;
        result.error = e.GetDescription(false);
    }
    catch (...)
    {
        result.ok = false;
        result.error = CVeloException::FromCurrentException(VELO_HERE).GetDescription(false);
    }
    return result;
}

} // namespace Velotra::Mark
