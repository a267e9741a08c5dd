// vqxmark: marks where recorded signals change, through a real filter graph
// with the registered "Velotra ChangeDetection" filter.

#include "consoleoutput.h"
#include "demosignal.h"
#include "markoptions.h"
#include "markrunner.h"
#include "progressline.h"
#include "vqxversion.h"

#include "diagnostics/veloexception.h"

#include <windows.h>

#include <vector>

using namespace Velotra::Mark;

namespace
{

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const wchar_t kDemoInput[] = L"vqxmark-demo.wav";
const wchar_t kDemoPlot[] = L"vqxmark-demo.svg";

HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE Err() { return GetStdHandle(STD_ERROR_HANDLE); }

double SecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int Run(MarkOptions options)
{
    if (options.demo)
    {
        try
        {
            WriteDemoInput(kDemoInput);
        }
        catch (const Velotra::CVeloException& e)
        {
            WriteText(Err(), L"vqxmark: " + e.GetDescription(false) + L"\n");
            return kExitFailed;
        }
        options.inputs = {kDemoInput};
        if (options.plot.empty())
            options.plot = kDemoPlot;
        if (!options.quiet)
            WriteText(Out(), std::wstring(L"Wrote the example signal ") + kDemoInput +
                                 L": 4 s of a quantised, noisy step-and-hold signal.\n\n");
    }

    std::vector<MarkJob> jobs;
    for (const std::wstring& input : options.inputs)
        jobs.push_back({input, MarksPathFor(options, input), options.plot, options.raw ? &options.rawInput : nullptr});
    const unsigned threads = options.jobs != 0 ? options.jobs : ProcessorCount();

    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    MarkProgress progress;
    std::vector<MarkJobResult> results;
    {
        CVqxProgressLine line(Err());
        const bool showProgress = !options.quiet && line.Enabled();
        results = RunMarkJobs(jobs, threads, progress, [&] {
            if (showProgress)
                line.Show(progress.done, progress.total);
        });
    }
    const double wall = SecondsSince(start);

    std::size_t failed = 0;
    std::uint64_t values = 0, changes = 0;
    for (const MarkJobResult& result : results)
    {
        if (!result.ok)
            continue;
        values += result.summary.figures.values;
        changes += result.summary.figures.changes;
    }
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        if (!results[i].ok)
        {
            ++failed;
            WriteText(Err(), L"vqxmark: " + jobs[i].input + L": " + results[i].error + L"\n");
        }
        else if (!options.quiet)
            WriteText(Out(), FormatFileSummary(results[i].summary) + (results.size() > 1 ? L"\n" : L""));
    }
    if (!options.quiet && results.size() > 1)
        WriteText(Out(), FormatTotalSummary(results.size(), failed, values, changes,
                                            std::min<unsigned>(threads, static_cast<unsigned>(results.size())), wall));
    if (!options.quiet && failed < results.size())
        if (const std::uint64_t peak = PeakMemoryBytes(); peak != 0)
            WriteText(Out(), FormatPeakMemory(peak));
    return failed == 0 ? kExitOk : kExitFailed;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    MarkOptions options;
    try
    {
        options = ParseMarkOptions(args);
    }
    catch (const Velotra::CVeloException& e)
    {
        WriteText(Err(), L"vqxmark: " + e.GetDescription(false) + L"\nRun vqxmark --help for the usage.\n");
        return kExitUsage;
    }
    if (options.help)
    {
        WriteText(Out(), UsageText());
        return kExitOk;
    }
    if (options.version)
    {
        WriteText(Out(), std::wstring(L"vqxmark ") + VQX_VERSION_TEXT + L"\n");
        return kExitOk;
    }
    return Run(std::move(options));
}
