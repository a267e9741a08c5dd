#include "run/markjob.h"

#include "output/eventswriter.h"
#include "graph/fileplan.h"
#include "graph/markgraph.h"
#include "input/signalreaderfactory.h"
#include "output/outputfile.h"
#include "ranges/marksrange.h"
#include "output/outputset.h"
#include "console/runinterrupt.h"
#include "output/svgplot.h"
#include "console/usertext.h"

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
    job.events = options.events;
    job.channelGiven = options.channel != 0;
    job.verbose = options.verbose;
    job.strict = options.strict;
    job.raw = options.raw ? &options.rawInput : nullptr;
    job.channel = options.channel != 0 ? options.channel - 1 : 0;
    job.marks = MarksPathFor(options, job.input);
    job.streamed = job.input == L"-" || job.marks == L"-";
    try
    {
        const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw, job.channel);
        const SignalFormat& format = reader->Format();
        job.format = format;
        job.channels = format.channels;
        job.values = reader->ValueCount();
        job.frameBytes = format.blockAlign;
        const FilePlan plan = PlanFile(format, job.channel);
        job.failure = plan.refusal;
        job.viaAdapter = plan.viaAdapter;
        // A batch that cannot check each warning by eye makes every warning an error.
        if (job.failure.empty() && options.strict && !reader->Warning().empty())
            job.failure = reader->Warning() + L" (an error with --strict)";
        if (job.failure.empty() && job.input == L"-" && format.channels > 1 && options.channel == 0)
            job.failure = L"standard input is read once, but it has " + std::to_wstring(format.channels) +
                          L" channels: give --channel N";
        if (job.failure.empty() && !job.plot.empty() && !reader->LengthKnown())
            job.failure = L"--plot needs the signal's length, and the header of standard input gives none";
        if (job.failure.empty() && format.channels > 1 && options.channel == 0)
        {
            const std::wstring several = L" names one file, but it has " + std::to_wstring(format.channels) +
                                         L" channels: give --channel N as well";
            if (!options.output.empty())
                job.failure = L"-o" + several;
            else if (!options.plot.empty())
                job.failure = L"--plot" + several;
            else if (!options.events.empty())
                job.failure = L"--events" + several;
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

// One job's run: what it opened, in the order it opened it. The members go
// in the reverse order: the outputs before the reader.
struct JobRun
{
    std::unique_ptr<CVqxSignalReader> reader;
    FilePlan plan;
    // A range that does not start the stream is fed the value before it
    // first, so that its first value is compared with its real predecessor;
    // that value's mark is dropped.
    std::uint64_t lead = 0;
    std::uint64_t planned = 0; // the values the job marks, as far as they are known before its graph runs
    std::unique_ptr<CVqxMarksWriter> rangeMarks;
    std::optional<CVqxOutputFile> marks, plotFile, eventsFile;
    CVqxOutputFile* eventsOutput = nullptr;
    std::optional<CVqxSvgPlot> plot;
    std::optional<CVqxEventsWriter> events;
};

// The input opened and its plan judged again (the file may have changed
// since the plan read it); a range's values selected.
void OpenInput(const MarkJob& job, JobRun& run)
{
    if (!job.failure.empty())
        VELO_THROW(job.failure);
    if (Interrupted())
        VELO_THROW(L"interrupted before it started");
    run.reader = OpenSignalReader(job.input, job.raw, job.channel);
    run.plan = PlanFile(run.reader->Format(), job.channel);
    if (!run.plan.refusal.empty())
        VELO_THROW(run.plan.refusal);
    run.lead = job.ranged && job.first != 0 ? 1 : 0;
    if (job.ranged)
    {
        if (run.reader->ValueCount() != job.values)
            VELO_THROW(L"the file changed while it was marked; no marks file written");
        run.reader->SelectValues(job.first - run.lead, job.count + run.lead);
    }
    // A stream of unknown length knows its count only once it has been read.
    run.planned = job.ranged ? job.count : run.reader->ValueCount();
}

void DescribeInput(const JobRun& run, FileSummary& summary)
{
    const SignalFormat& format = run.reader->Format();
    summary.format = DescribeFormat(format);
    summary.filterBits = run.plan.filterBits;
    summary.adapted = run.plan.viaAdapter;
    summary.samplesPerSecond = format.samplesPerSecond;
    summary.warning = run.reader->Warning();
    summary.signal = format;
}

// Every output's target is checked before the graph runs; they are put into
// place together at the end (a range's with the other ranges').
void OpenOutputs(const MarkJob& job, JobRun& run)
{
    const SignalFormat& format = run.reader->Format();
    if (job.ranged)
    {
        run.rangeMarks = job.ranged->RangeWriter(job.first);
        run.eventsOutput = job.ranged->EventsPiece(job.first);
    }
    else
    {
        run.marks.emplace(job.marks);
        if (!job.events.empty())
            run.eventsOutput = &run.eventsFile.emplace(job.events, L"events");
    }
    if (!job.plot.empty())
    {
        run.plotFile.emplace(job.plot, L"plot");
        run.plot.emplace(run.planned, format.samplesPerSecond,
                         SignalValuesOf(format, job.channel, run.reader->UnitBytes()));
    }
    if (run.eventsOutput != nullptr)
        run.events.emplace(*run.eventsOutput, format.samplesPerSecond,
                           SignalValuesOf(format, job.channel, run.reader->UnitBytes()), job.first - run.lead,
                           job.first, !job.ranged);
}

// The graph run over the values; every value gets exactly one mark, and
// marks are 127 or 128: anything else is lost or corrupted data, never a result.
MarkFigures MarkValues(const MarkJob& job, JobRun& run, MarkProgress& progress, MarkJobResult& result)
{
    CVqxMarksWriter& writer = job.ranged ? *run.rangeMarks : static_cast<CVqxMarksWriter&>(*run.marks);
    const MarkFigures figures =
        RunMarkGraph(*run.reader, run.plan.viaAdapter ? &run.plan : nullptr, job.channel, writer,
                     {run.plot ? &*run.plot : nullptr, run.events ? &*run.events : nullptr, &progress.done,
                      job.verbose ? &result.verbose : nullptr},
                     run.lead);
    const std::uint64_t values = job.ranged ? job.count : run.reader->ValueCount();
    if (figures.values != values)
        VELO_THROW_ARGS(L"the graph delivered %1 marks for %2 values; no marks file written",
                        std::to_wstring(figures.values), std::to_wstring(values));
    if (figures.foreign != 0)
        VELO_THROW_ARGS(L"the graph delivered %1 bytes that are no change marks; no marks file written",
                        std::to_wstring(figures.foreign));
    return figures;
}

// The events' last lines and the plot written, not yet in place.
void FinishOutputs(const MarkJob& job, JobRun& run)
{
    if (run.events && !run.events->Flush())
        VELO_THROW(run.events->FailureText());
    if (run.plot)
    {
        const std::wstring title =
            job.channelGiven ? job.input + L" channel " + std::to_wstring(job.channel + 1) : job.input;
        const std::string svg = run.plot->Render(title);
        run.plotFile->Append(std::span<const BYTE>(reinterpret_cast<const BYTE*>(svg.data()), svg.size()));
    }
}

// The outputs put into place, unless the run was interrupted or --strict
// refuses a stream's warning (known only at its end; the plan's came before
// the graph).
void CommitJob(const MarkJob& job, JobRun& run, const MarkFigures& figures)
{
    if (Interrupted())
        VELO_THROW(L"interrupted");
    if (job.strict && !run.reader->Warning().empty())
        VELO_THROW(run.reader->Warning() + L" (an error with --strict)");
    if (job.ranged)
        run.rangeMarks->Finish(figures); // the ranges' files are committed once all are done
    else
        CommitOutputs(
            {&*run.marks, run.plotFile ? &*run.plotFile : nullptr, run.eventsFile ? &*run.eventsFile : nullptr});
}

void Run(const MarkJob& job, MarkProgress& progress, MarkJobResult& result)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    JobRun run;
    OpenInput(job, run);
    progress.total += job.ranged || run.reader->LengthKnown() ? run.planned : 0;
    DescribeInput(run, result.summary);
    OpenOutputs(job, run);
    const MarkFigures figures = MarkValues(job, run, progress, result);
    FinishOutputs(job, run);
    CommitJob(job, run, figures);
    QueryPerformanceCounter(&end);

    result.summary.marks = job.ranged ? job.ranged->Path() : job.marks;
    result.summary.plot = job.plot;
    result.summary.events = job.ranged ? job.ranged->EventsPath() : job.events;
    result.summary.figures = figures;
    result.summary.warning = run.reader->Warning(); // a stream's end is known now
    result.summary.wallSeconds = Seconds(start, end);
    result.startTicks = start.QuadPart;
    result.endTicks = end.QuadPart;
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

MarkJobResult ResultFor(const MarkJob& job)
{
    MarkJobResult result;
    result.summary.input = job.input;
    result.summary.channels = job.channels;
    result.summary.channel = job.failure.empty() && job.channels > 1 ? job.channel + 1 : 0;
    result.summary.signal = job.format;
    return result;
}

MarkJobResult RunMarkJob(const MarkJob& job, MarkProgress& progress)
{
    MarkJobResult result = ResultFor(job);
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
