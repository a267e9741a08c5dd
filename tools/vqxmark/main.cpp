// vqxmark: marks where recorded signals change, through a real filter graph
// with the registered "Velotra ChangeDetection" filter.

#include "consoleoutput.h"
#include "demosignal.h"
#include "jsonsummary.h"
#include "markoptions.h"
#include "markrunner.h"
#include "progressline.h"
#include "vqxversion.h"

#include "diagnostics/veloexception.h"

#include <windows.h>

#include <algorithm>
#include <vector>

using namespace Velotra::Mark;

namespace
{

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const wchar_t kDemoInput[] = L"vqxmark-demo.wav";
const wchar_t kDemoPlot[] = L"vqxmark-demo.svg";

HANDLE Out()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}
HANDLE Err()
{
    return GetStdHandle(STD_ERROR_HANDLE);
}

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
        if (!options.quiet && !options.json)
            WriteText(Out(), std::wstring(L"Wrote the example signal ") + kDemoInput +
                                 L": 4 s of a quantised, noisy step-and-hold signal.\n\n");
    }

    const std::vector<MarkJob> jobs = PlanMarkJobs(options);
    const unsigned threads = options.jobs != 0 ? options.jobs : ProcessorCount();
    // Text summaries, or the one JSON document: nothing else on stdout.
    const bool text = !options.quiet && !options.json;

    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    MarkProgress progress;
    std::vector<MarkJobResult> results;
    {
        CVqxProgressLine line(Err());
        const bool showProgress = text && line.Enabled();
        results = RunMarkJobs(jobs, threads, progress, [&] {
            if (showProgress)
                line.Show(progress.done, progress.total);
        });
    }

    RunTotals totals;
    totals.files = options.inputs.size();
    totals.channels = jobs.size();
    totals.jobs = std::min<unsigned>(threads, static_cast<unsigned>(jobs.size()));
    totals.wallSeconds = SecondsSince(start);
    std::vector<bool> inputFailed(options.inputs.size(), false);
    std::vector<bool> inputWarned(options.inputs.size(), false);
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        if (!results[i].ok)
        {
            inputFailed[jobs[i].inputIndex] = true;
            WriteText(Err(), L"vqxmark: " + SummaryName(results[i].summary) + L": " + results[i].error + L"\n");
            continue;
        }
        // One warning per input, not one per channel.
        if (!results[i].summary.warning.empty() && !inputWarned[jobs[i].inputIndex])
        {
            inputWarned[jobs[i].inputIndex] = true;
            WriteText(Err(), L"vqxmark: " + jobs[i].input + L": warning: " + results[i].summary.warning + L"\n");
        }
        totals.values += results[i].summary.figures.values;
        totals.changes += results[i].summary.figures.changes;
        if (text)
            WriteText(Out(), FormatFileSummary(results[i].summary) + (results.size() > 1 ? L"\n" : L""));
    }
    totals.failed = static_cast<std::size_t>(std::count(inputFailed.begin(), inputFailed.end(), true));
    const std::uint64_t peak = totals.failed < totals.files ? PeakMemoryBytes() : 0;
    if (options.json)
        WriteText(Out(), FormatJsonSummary(results, totals, peak));
    else if (text)
    {
        if (results.size() > 1)
            WriteText(Out(), FormatTotalSummary(totals));
        if (peak != 0)
            WriteText(Out(), FormatPeakMemory(peak));
    }
    return totals.failed == 0 ? kExitOk : kExitFailed;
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
