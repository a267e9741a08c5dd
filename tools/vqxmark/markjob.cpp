#include "markjob.h"

#include "markgraph.h"
#include "marksfile.h"
#include "svgplot.h"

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

void Run(const MarkJob& job, MarkProgress& progress, MarkJobResult& result)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const std::unique_ptr<CVqxSignalReader> reader = OpenSignalReader(job.input, job.raw);
    const SignalFormat& format = reader->Format();
    const std::uint64_t values = reader->ValueCount();
    progress.total += values;
    result.summary.input = job.input;
    result.summary.format = DescribeFormat(format);
    result.summary.samplesPerSecond = format.samplesPerSecond;

    CVqxMarksFile marks(job.marks);
    std::optional<CVqxSvgPlot> plot;
    if (!job.plot.empty())
        plot.emplace(values, format.samplesPerSecond, format.ValueBytes());

    const MarkFigures figures = RunMarkGraph(*reader, marks, plot ? &*plot : nullptr, &progress.done);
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

MarkJobResult RunMarkJob(const MarkJob& job, MarkProgress& progress)
{
    MarkJobResult result;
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
