// vqxmark throughput: several files marked one graph at a time against the
// same files with several graphs at once (-j), in turns within one run, so
// that the ratio shows how the total grows with the processors used. Needs
// the DLLs registered in the prefix (scripts/demo.sh or the test run does it).

#include "markrunner.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

using namespace Velotra::Mark;

namespace
{

constexpr unsigned kFiles = 8;
constexpr std::uint64_t kValuesPerFile = 8u << 20; // 16-bit: 16 MiB per file
constexpr int kTurns = 3;

std::wstring MakeFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"vqxmark-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool WriteSignal(const std::wstring& path, std::uint32_t seed)
{
    std::vector<std::int16_t> values(kValuesPerFile);
    std::uint32_t state = seed;
    std::int16_t value = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        if ((state >> 24) < 8) // a change about every 32 values
            value = static_cast<std::int16_t>(state >> 8);
        values[i] = value;
    }
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, values.data(), static_cast<DWORD>(values.size() * 2), &written, nullptr);
    CloseHandle(file);
    return ok && written == values.size() * 2;
}

// Values per second of one run of every job with the given number of graphs at once.
double Throughput(const std::vector<MarkJob>& jobs, unsigned threads, bool* ok)
{
    LARGE_INTEGER start, end, frequency;
    MarkProgress progress;
    QueryPerformanceCounter(&start);
    const std::vector<MarkJobResult> results = RunMarkJobs(jobs, threads, progress, nullptr);
    QueryPerformanceCounter(&end);
    QueryPerformanceFrequency(&frequency);
    std::uint64_t values = 0;
    for (const MarkJobResult& result : results)
    {
        if (!result.ok)
        {
            std::fprintf(stderr, "vqxmark_bench: %ls\n", result.error.c_str());
            *ok = false;
            return 0;
        }
        values += result.summary.figures.values;
    }
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    return static_cast<double>(values) / seconds;
}

} // namespace

int main()
{
    const std::wstring folder = MakeFolder();
    static RawInput raw{16, 1000000};
    std::vector<MarkJob> jobs;
    for (unsigned i = 0; i < kFiles; ++i)
    {
        const std::wstring input = folder + L"\\in" + std::to_wstring(i) + L".raw";
        if (!WriteSignal(input, 1000 + i))
        {
            std::fprintf(stderr, "vqxmark_bench: cannot write the input files\n");
            return 1;
        }
        MarkJob job;
        job.input = input;
        job.marks = input + L".marks";
        job.raw = &raw;
        jobs.push_back(job);
    }

    const unsigned processors = ProcessorCount();
    std::vector<unsigned> widths{1};
    for (unsigned j = 2; j < processors && j < kFiles; j *= 2)
        widths.push_back(j);
    if (processors > 1)
        widths.push_back(std::min(processors, kFiles));

    std::printf("vqxmark_bench: %u files of %llu 16-bit values, %u processors, best of %d turns\n", kFiles,
                static_cast<unsigned long long>(kValuesPerFile), processors, kTurns);
    std::vector<double> best(widths.size(), 0.0);
    bool ok = true;
    for (int turn = 0; turn < kTurns && ok; ++turn)
        for (std::size_t w = 0; w < widths.size() && ok; ++w)
            best[w] = std::max(best[w], Throughput(jobs, widths[w], &ok));
    if (ok)
        for (std::size_t w = 0; w < widths.size(); ++w)
            std::printf("  -j %-3u %12.0f values/s   %5.2f x one at a time\n", widths[w], best[w], best[w] / best[0]);

    for (const MarkJob& job : jobs)
    {
        DeleteFileW(job.input.c_str());
        DeleteFileW(job.marks.c_str());
    }
    RemoveDirectoryW(folder.c_str());
    return ok ? 0 : 1;
}
