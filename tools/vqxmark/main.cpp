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

// NOLINTNEXTLINE(readability-function-size): to be split with the tool's reshaping, which is in flux
int Run(MarkOptions options)
{
    if (options.output == L"-" && IsConsole(Out()))
    {
        WriteText(Err(), L"vqxmark: -o - writes the marks' bytes to standard output, which is a console here: "
                         L"redirect it to a file or a pipe\n");
        return kExitUsage;
    }
    CReport report(options.output == L"-" ? Err() : Out());
    const wchar_t* const reportName =
        options.output == L"-" ? L"the summary to standard error" : L"the summary to standard output";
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
            report.Write(std::wstring(L"Wrote the example signal ") + kDemoInput +
                         L": 4 s of a quantised, noisy step-and-hold signal.\n\n");
    }
    // A missing -O folder is said once, before any graph runs, not once per input.
    if (!options.outputDir.empty())
    {
        const DWORD attributes = GetFileAttributesW(options.outputDir.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            WriteText(Err(), L"vqxmark: -O " + options.outputDir +
                                 (attributes == INVALID_FILE_ATTRIBUTES ? L": no such folder" : L": not a folder") +
                                 L"; nothing was marked\n");
            return kExitFailed;
        }
    }
    for (const std::wstring& pattern : options.unmatched)
        WriteText(Err(), L"vqxmark: " + pattern + L": no file matches this pattern\n");

    const std::vector<MarkJob> planned = PlanMarkJobs(options);
    if (const std::wstring clash = FindOutputClash(planned, {options.shard, options.shards}, options.join);
        !clash.empty())
    {
        WriteText(Err(), L"vqxmark: " + clash + L": give each output a file of its own; nothing was written\n");
        return kExitUsage;
    }
    const unsigned threads = options.jobs != 0 ? options.jobs : ProcessorCount();
    // Large inputs in ranges, or one shard's share: the graphs' work.
    std::vector<MarkJob> work =
        options.join ? std::vector<MarkJob>{} : SplitMarkJobs(planned, threads, {options.shard, options.shards});
    // Text summaries, or the one JSON document: nothing else on stdout.
    const bool text = !options.quiet && !options.json;

    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    MarkProgress progress;
    std::vector<MarkJobResult> results;
    std::vector<MarkJob> jobs; // one per result
    {
        CVqxProgressLine line(Err());
        const bool showProgress = text && line.Enabled();
        if (options.join)
        {
            results = JoinMarkJobs(planned, progress);
            jobs = planned;
        }
        else
            results = GatherRangeResults(planned, work,
                                         RunMarkJobs(work, threads, progress,
                                                     [&] {
                                                         if (showProgress && !Interrupted())
                                                             line.Show(progress.done, progress.total);
                                                     }),
                                         jobs);
    }
    const unsigned graphs = options.join ? 1 : std::min<unsigned>(threads, static_cast<unsigned>(work.size()));
    // The ranges' shared files not committed go now.
    work.clear();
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

    RunTotals totals;
    totals.files = options.inputs.size() + options.unmatched.size();
    totals.channels = jobs.size();
    totals.jobs = graphs;
    totals.wallSeconds = SecondsSince(start);
    bool unregistered = false; // the DLLs' registration is missing: said once, after the inputs' errors
    std::vector<bool> inputFailed(options.inputs.size(), false);
    std::vector<bool> inputWarned(options.inputs.size(), false);
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        if (!results[i].verbose.empty())
            WriteText(Err(), L"vqxmark: " + SummaryName(results[i].summary) + L": graph:\n" + results[i].verbose);
        if (!results[i].ok)
        {
            inputFailed[jobs[i].inputIndex] = true;
            WriteText(Err(), L"vqxmark: " + SummaryName(results[i].summary) + L": " + results[i].error + L"\n");
            unregistered = unregistered || IsNotRegisteredText(results[i].error);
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
            report.Write(FormatFileSummary(results[i].summary) + (results.size() > 1 ? L"\n" : L""));
    }
    if (unregistered)
        WriteText(Err(), L"vqxmark: " + RegisterHint() + L"\n");
    totals.failed =
        static_cast<std::size_t>(std::count(inputFailed.begin(), inputFailed.end(), true)) + options.unmatched.size();
    const std::uint64_t peak = totals.failed < totals.files ? PeakMemoryBytes() : 0;
    if (options.json)
        report.Write(FormatJsonSummary(results, totals, peak));
    else if (text)
    {
        if (results.size() > 1)
            report.Write(FormatTotalSummary(totals));
        if (peak != 0)
            report.Write(FormatPeakMemory(peak));
    }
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
