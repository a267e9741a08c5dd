/*
 * Turns the options into jobs and runs each job to a result. Planning opens every input to read
 * its format and size, and records a refusal in the job instead of raising it. Running opens the
 * input again, sends it through the graph and finishes the marks only when the counts agree. Run
 * raises on failure and RunMarkJob turns that into an error text, so one bad input does not stop
 * the others.
 */
#include "markjob.h"

#include "markgraph.h"
#include "marksfile.h"
#include "marksrange.h"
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

// The casts come before the division to keep the fraction: 25,000,000 ticks at 10,000,000 a second
// are 2.5.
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

// Appends one job for a failed or single-channel input, else one per chosen channel. The failed
// job is kept so that Run can raise its text and the input still gets a result.
void PlanInput(const MarkOptions& options, std::size_t index, std::vector<MarkJob>& jobs)
{
    MarkJob job;
    job.input = options.inputs[index];
    job.inputIndex = index;
    job.plot = options.plot;
    job.raw = options.raw ? &options.rawInput : nullptr;
    // --channel counts from 1, with 0 for all channels, but the job counts from 0: --channel 2
    // becomes 1 here.
    job.channel = options.channel != 0 ? options.channel - 1 : 0;
    job.marks = MarksPathFor(options, job.input);
    try
    {
        const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw, job.channel);
        const SignalFormat& format = reader->Format();
        job.channels = format.channels;
        job.values = reader->ValueCount();
        job.frameBytes = format.blockAlign;
        job.failure = FormatRefusal(format);
        if (job.failure.empty() && format.channels > 1 && options.channel == 0)
        {
            // MarksPathFor returns the -o path whatever the channel, so all the channels would
            // write to one file; the plot's path would be shared in the same way.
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
    // Both ends are inclusive. Three channels without --channel run from 0 to 2 and get .ch1.marks
    // to .ch3.marks; --channel 2 runs 1 alone.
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
    // A range that does not start the stream is fed the value before it
    // first, so that its first value is compared with its real predecessor;
    // that value's mark is dropped.
    const std::uint64_t lead = job.ranged && job.first != 0 ? 1 : 0;
    if (job.ranged)
    {
        // The range was chosen against the planned count, so in a file that has since grown or
        // shrunk it may no longer fit.
        if (reader->ValueCount() != job.values)
            VELO_THROW(L"the file changed while it was marked; no marks file written");
        // A range of 500 values from 1000 reads 501 from 999; one that starts at 0 reads no extra
        // value.
        reader->SelectValues(job.first - lead, job.count + lead);
    }
    // Leaves the lead out, so the progress total and the check after the graph expect 500 in that
    // example.
    const std::uint64_t values = job.ranged ? job.count : reader->ValueCount();
    progress.total += values;
    result.summary.format = DescribeFormat(format);
    result.summary.samplesPerSecond = format.samplesPerSecond;
    result.summary.warning = reader->Warning();

    const std::unique_ptr<CVqxMarksWriter> marks =
        job.ranged ? job.ranged->RangeWriter(job.first) : std::make_unique<CVqxMarksFile>(job.marks);
    std::optional<CVqxSvgPlot> plot;
    if (!job.plot.empty())
        plot.emplace(values, format.samplesPerSecond, format.ValueBytes());

    const MarkFigures figures = RunMarkGraph(*reader, *marks, plot ? &*plot : nullptr, &progress.done, lead);
    // Every value gets exactly one mark, and marks are 127 or 128: anything
    // else is lost or corrupted data, never a result.
    if (figures.values != values)
        VELO_THROW_ARGS(L"the graph delivered %1 marks for %2 values; no marks file written",
                        std::to_wstring(figures.values), std::to_wstring(values));
    if (figures.foreign != 0)
        VELO_THROW_ARGS(L"the graph delivered %1 bytes that are no change marks; no marks file written",
                        std::to_wstring(figures.foreign));
    // Must come after both checks, whose messages say that no marks file is written; a throw
    // before this line destroys the writer without Finish.
    marks->Finish(figures);
    if (plot)
        plot->Write(job.plot, job.input);
    QueryPerformanceCounter(&end);

    result.summary.marks = job.ranged ? job.ranged->Path() : job.marks;
    result.summary.plot = job.plot;
    result.summary.figures = figures;
    result.summary.wallSeconds = Seconds(start, end);
    result.startTicks = start.QuadPart;
    result.endTicks = end.QuadPart;
    // Set last, so that a throw at any step above leaves it false.
    result.ok = true;
}

} // namespace

// Jobs keep the order of the inputs, and of the channels within an input.
std::vector<MarkJob> PlanMarkJobs(const MarkOptions& options)
{
    std::vector<MarkJob> jobs;
    for (std::size_t i = 0; i < options.inputs.size(); ++i)
        PlanInput(options, i, jobs);
    return jobs;
}

// Nothing that Run raises gets out: catch (...) takes what is not a CVeloException, such as
// std::bad_alloc. The input and channel are filled in before the try, so that a failure can still
// be named.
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
