#include "markjob.h"

#include "markgraph.h"
#include "eventswriter.h"
#include "marksfile.h"
#include "outputset.h"
#include "runinterrupt.h"
#include "mediatypepolicy.h"
#include "signalmediatype.h"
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

// A refusal of the filter's own rule for one channel of the format, or empty.
std::wstring FormatRefusal(const SignalFormat& format)
{
    CMediaType type;
    const HRESULT hr = BuildSignalMediaType(format, type);
    if (FAILED(hr))
        return L"cannot describe its format to the filter: " + HResultText(hr);
    const MediaTypePolicy::Verdict verdict = MediaTypePolicy::JudgeMediaType(MediaTypePolicy::PinSide::Input, type);
    if (verdict.accepted)
        return L"";
    return L"the filter refuses this format (" + DescribeFormat(format) + L"): " + verdict.refusal;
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
    job.raw = options.raw ? &options.rawInput : nullptr;
    job.channel = options.channel != 0 ? options.channel - 1 : 0;
    job.marks = MarksPathFor(options, job.input);
    try
    {
        const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw, job.channel);
        const SignalFormat& format = reader->Format();
        job.format = format;
        job.channels = format.channels;
        job.failure = FormatRefusal(format);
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

void Run(const MarkJob& job, MarkProgress& progress, MarkJobResult& result)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    if (!job.failure.empty())
        VELO_THROW(job.failure);
    if (Interrupted())
        VELO_THROW(L"interrupted before it started");
    const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw, job.channel);
    const SignalFormat& format = reader->Format();
    progress.total += reader->LengthKnown() ? reader->ValueCount() : 0;
    result.summary.format = DescribeFormat(format);
    result.summary.samplesPerSecond = format.samplesPerSecond;
    result.summary.warning = reader->Warning();
    result.summary.signal = format;

    // Every output's target is checked before the graph runs; they are put
    // into place together at the end.
    CVqxMarksFile marks(job.marks);
    std::optional<CVqxMarksFile> plotFile, eventsFile;
    std::optional<CVqxSvgPlot> plot;
    std::optional<CVqxEventsWriter> events;
    if (!job.plot.empty())
    {
        plotFile.emplace(job.plot, L"plot");
        plot.emplace(reader->ValueCount(), format.samplesPerSecond, format.ValueBytes());
    }
    if (!job.events.empty())
    {
        eventsFile.emplace(job.events, L"events");
        events.emplace(*eventsFile, format.samplesPerSecond, format.ValueBytes());
    }

    const MarkFigures figures = RunMarkGraph(*reader, marks, plot ? &*plot : nullptr, &progress.done,
                                             events ? &*events : nullptr, job.verbose ? &result.verbose : nullptr);
    // Every value gets exactly one mark, and marks are 127 or 128: anything
    // else is lost or corrupted data, never a result. A stream of unknown
    // length knows its count once it has been read.
    const std::uint64_t values = reader->ValueCount();
    if (figures.values != values)
        VELO_THROW_ARGS(L"the graph delivered %1 marks for %2 values; no marks file written",
                        std::to_wstring(figures.values), std::to_wstring(values));
    if (figures.foreign != 0)
        VELO_THROW_ARGS(L"the graph delivered %1 bytes that are no change marks; no marks file written",
                        std::to_wstring(figures.foreign));
    if (events && !events->Flush())
        VELO_THROW(events->FailureText());
    if (plot)
    {
        const std::wstring title =
            job.channelGiven ? job.input + L" channel " + std::to_wstring(job.channel + 1) : job.input;
        const std::string svg = plot->Render(title);
        plotFile->Append(std::span<const BYTE>(reinterpret_cast<const BYTE*>(svg.data()), svg.size()));
    }
    if (Interrupted())
        VELO_THROW(L"interrupted");
    CommitOutputs({&marks, plotFile ? &*plotFile : nullptr, eventsFile ? &*eventsFile : nullptr});
    QueryPerformanceCounter(&end);

    result.summary.marks = job.marks;
    result.summary.plot = job.plot;
    result.summary.events = job.events;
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
    result.summary.signal = job.format;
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
