// vqxmark: marks where recorded signals change, through a real filter graph
// with the registered "Velotra ChangeDetection" filter.

#include "console/consoleoutput.h"
#include "input/demosignal.h"
#include "report/jsonsummary.h"
#include "cli/markoptions.h"
#include "run/markrunner.h"
#include "run/outputclashes.h"
#include "console/progressline.h"
#include "run/rangejobs.h"
#include "console/runinterrupt.h"
#include "console/usertext.h"
#include "report/versionreport.h"
#include "live/livecapture.h"
#include "vqxversion.h"

#include "diagnostics/veloexception.h"

#include <windows.h>

#include <algorithm>
#include <vector>

using namespace Velotra::Mark;

namespace
{

// Scripts can tell a failed run (1) from a command line that could not be parsed (2).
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

// Elapsed ticks divided by ticks per second: 5,000,000 ticks at a frequency of 10,000,000 give
// 0.5.
double SecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The summaries' stream: standard output, or standard error when the marks
// themselves go to standard output. The first failure to write is kept:
// a summary that was lost makes the run a failure.
class CReport
{
public:
    explicit CReport(HANDLE handle)
        : m_handle(handle)
    {
    }
    void Write(const std::wstring& text)
    {
        if (!WriteText(m_handle, text) && m_error == ERROR_SUCCESS)
        {
            m_error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
            if (m_handle == Out() && IsReaderGone(m_error))
                NoteReaderGone();
        }
    }
    // 0 when everything was written, else says so on standard error.
    bool Failed(const wchar_t* what) const
    {
        if (m_error == ERROR_SUCCESS)
            return false;
        WriteText(Err(), std::wstring(L"vqxmark: cannot write ") + what + L": " + Win32ErrorText(m_error) + L"\n");
        return true;
    }

private:
    HANDLE m_handle;
    DWORD m_error = ERROR_SUCCESS;
};

// Text summaries, or the one JSON document: nothing else on stdout.
bool TextSummaries(const MarkOptions& options)
{
    return !options.quiet && !options.json;
}

// --demo: the example signal written and taken as the input (and a plot
// named for it, unless one is given). False when it cannot be written.
bool PrepareDemo(MarkOptions& options, CReport& report)
{
    try
    {
        WriteDemoInput(kDemoInput);
    }
    catch (const Velotra::CVeloException& e)
    {
        WriteText(Err(), L"vqxmark: " + e.GetDescription(false) + L"\n");
        return false;
    }
    options.inputs = {kDemoInput};
    if (options.plot.empty())
        options.plot = kDemoPlot;
    if (TextSummaries(options))
        report.Write(std::wstring(L"Wrote the example signal ") + kDemoInput +
                     L": 4 s of a quantised, noisy step-and-hold signal.\n\n");
    return true;
}

// A missing -O folder is said once, before any graph runs, not once per input.
bool OutputFolderUsable(const std::wstring& folder)
{
    if (folder.empty())
        return true;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return true;
    WriteText(Err(), L"vqxmark: -O " + folder +
                         (attributes == INVALID_FILE_ATTRIBUTES ? L": no such folder" : L": not a folder") +
                         L"; nothing was marked\n");
    return false;
}

// What the graphs gave: one result per job shown.
struct MarkRun
{
    LARGE_INTEGER start{}; // before the first graph
    std::vector<MarkJobResult> results;
    std::vector<MarkJob> jobs; // one per result
    unsigned graphs = 0;       // at once
};

// The planned jobs run (in ranges, or one shard's share), or their parts
// joined, with the progress line on a console.
MarkRun RunJobs(const MarkOptions& options, const std::vector<MarkJob>& planned)
{
    const unsigned threads = options.jobs != 0 ? options.jobs : ProcessorCount();
    // Large inputs in ranges, or one shard's share: the graphs' work.
    std::vector<MarkJob> work =
        options.join ? std::vector<MarkJob>{} : SplitMarkJobs(planned, threads, {options.shard, options.shards});
    MarkRun run;
    QueryPerformanceCounter(&run.start);
    MarkProgress progress;
    {
        CVqxProgressLine line(Err());
        const bool showProgress = TextSummaries(options) && line.Enabled();
        if (options.join)
        {
            run.results = JoinMarkJobs(planned, progress);
            run.jobs = planned;
        }
        else
            run.results = GatherRangeResults(planned, work,
                                             RunMarkJobs(work, threads, progress,
                                                         [&] {
                                                             if (showProgress && !Interrupted())
                                                                 line.Show(progress.done, progress.total);
                                                         }),
                                             run.jobs);
    }
    run.graphs = options.join ? 1 : std::min<unsigned>(threads, static_cast<unsigned>(work.size()));
    // The ranges' shared files not committed go now.
    work.clear();
    return run;
}

// Each result's errors and warnings on standard error, its summary in the
// report; returns the run's totals.
RunTotals ReportResults(const MarkOptions& options, const MarkRun& run, CReport& report)
{
    const std::vector<MarkJobResult>& results = run.results;
    RunTotals totals;
    totals.files = options.inputs.size() + options.unmatched.size();
    totals.channels = run.jobs.size();
    totals.jobs = run.graphs;
    totals.wallSeconds = SecondsSince(run.start);
    bool unregistered = false; // the DLLs' registration is missing: said once, after the inputs' errors
    std::vector<bool> inputFailed(options.inputs.size(), false);
    std::vector<bool> inputWarned(options.inputs.size(), false);
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        const MarkJob& job = run.jobs[i];
        if (!results[i].verbose.empty())
            WriteText(Err(), L"vqxmark: " + SummaryName(results[i].summary) + L": graph:\n" + results[i].verbose);
        if (!results[i].ok)
        {
            inputFailed[job.inputIndex] = true;
            WriteText(Err(), L"vqxmark: " + SummaryName(results[i].summary) + L": " + results[i].error + L"\n");
            unregistered = unregistered || IsNotRegisteredText(results[i].error);
            continue;
        }
        // One warning per input, not one per channel.
        if (!results[i].summary.warning.empty() && !inputWarned[job.inputIndex])
        {
            inputWarned[job.inputIndex] = true;
            WriteText(Err(), L"vqxmark: " + job.input + L": warning: " + results[i].summary.warning + L"\n");
        }
        totals.values += results[i].summary.figures.values;
        totals.changes += results[i].summary.figures.changes;
        if (TextSummaries(options))
            report.Write(FormatFileSummary(results[i].summary) + (results.size() > 1 ? L"\n" : L""));
    }
    if (unregistered)
        WriteText(Err(), L"vqxmark: " + RegisterHint() + L"\n");
    totals.failed =
        static_cast<std::size_t>(std::count(inputFailed.begin(), inputFailed.end(), true)) + options.unmatched.size();
    return totals;
}

// The JSON document, or the text totals and the peak memory.
void ReportTotals(const MarkOptions& options, const MarkRun& run, const RunTotals& totals, CReport& report)
{
    const std::uint64_t peak = totals.failed < totals.files ? PeakMemoryBytes() : 0;
    if (options.json)
        report.Write(FormatJsonSummary(run.results, totals, peak));
    else if (TextSummaries(options))
    {
        if (run.results.size() > 1)
            report.Write(FormatTotalSummary(totals));
        if (peak != 0)
            report.Write(FormatPeakMemory(peak));
    }
}

// The exit code, once the summaries are out.
int Conclude(const MarkOptions& options, const RunTotals& totals, const CReport& report)
{
    const wchar_t* const reportName =
        options.output == L"-" ? L"the summary to standard error" : L"the summary to standard output";
    if (options.join && Interrupted())
    {
        // The summaries above say which marks files were joined; the others
        // stopped before their commit.
        InterruptedRunCleanedUp();
        if (totals.failed != 0)
        {
            WriteText(Err(), L"vqxmark: interrupted; the marks files not joined were not written, their parts are "
                             L"kept\n");
            report.Failed(reportName);
            return kExitInterrupted;
        }
        WriteText(Err(), L"vqxmark: interrupted after the last join: every marks file is in place\n");
    }
    if (ReaderGone())
        return kExitReaderClosed;
    if (report.Failed(reportName))
        return kExitFailed;
    return totals.failed == 0 ? kExitOk : kExitFailed;
}

int Run(MarkOptions options)
{
    if (options.output == L"-" && IsConsole(Out()))
    {
        WriteText(Err(), L"vqxmark: -o - writes the marks' bytes to standard output, which is a console here: "
                         L"redirect it to a file or a pipe\n");
        return kExitUsage;
    }
    CReport report(options.output == L"-" ? Err() : Out());
    if (options.demo && !PrepareDemo(options, report))
        return kExitFailed;
    if (!OutputFolderUsable(options.outputDir))
        return kExitFailed;
    for (const std::wstring& pattern : options.unmatched)
        WriteText(Err(), L"vqxmark: " + pattern + L": no file matches this pattern\n");

    const std::vector<MarkJob> planned = PlanMarkJobs(options);
    if (const std::wstring clash = FindOutputClash(planned, {options.shard, options.shards}, options.join);
        !clash.empty())
    {
        WriteText(Err(), L"vqxmark: " + clash + L": give each output a file of its own; nothing was written\n");
        return kExitUsage;
    }
    const MarkRun run = RunJobs(options, planned);
    // Its reader closed standard output (-o - | head): nothing more to say.
    if (ReaderGone())
        return kExitReaderClosed;
    if (Interrupted() && !options.join)
    {
        // Every job has ended and removed what it had not committed.
        WriteText(Err(), L"vqxmark: interrupted; outputs not complete were removed\n");
        InterruptedRunCleanedUp();
        return kExitInterrupted;
    }
    const RunTotals totals = ReportResults(options, run, report);
    ReportTotals(options, run, totals, report);
    return Conclude(options, totals, report);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    InstallInterruptHandler();
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (IsLiveCommand(args))
    {
        LiveOptions live;
        try
        {
            live = ParseLiveOptions(args);
        }
        catch (const Velotra::CVeloException& e)
        {
            WriteText(Err(), L"vqxmark: " + e.GetDescription(false) + L"\nRun vqxmark --help for the usage.\n");
            return kExitUsage;
        }
        return RunLiveCommand(live);
    }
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
    if (options.help || options.version)
    {
        CReport report(Out());
        report.Write(options.help ? std::wstring(UsageText()) : VersionText(VQX_VERSION_TEXT));
        if (ReaderGone())
            return kExitReaderClosed;
        return report.Failed(L"to standard output") ? kExitFailed : kExitOk;
    }
    return Run(std::move(options));
}
