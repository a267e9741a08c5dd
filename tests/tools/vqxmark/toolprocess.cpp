/*
 * Starts a program with redirected standard handles, waits for it within a time limit and hands
 * back its exit code and what it printed. The public run functions all lead to Run, which sends
 * output to temporary files, or to a pipe when only its head is wanted. Separate threads serve the
 * pipes, so the test can watch the clock while the program reads and writes. After the start, Run
 * closes its own copies of the ends the program uses, since a pipe only ends or breaks once its
 * last handle on that side is gone. The remaining functions compute expected marks, list folders
 * and pick numbers out of the printed summary.
 */
#include "toolprocess.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace VqxMarkTest
{
namespace
{

// Returns an empty string when the file cannot be opened, so the caller cannot tell that from a
// program that printed nothing.
std::string ReadFileText(const std::wstring& path)
{
    std::string text;
    // The program has ended, but a process of its console may still hold the
    // handle it inherited for writing: sharing the write keeps the read from
    // failing with a sharing violation (what the program wrote is all there).
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, which is what stops the loop.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

HANDLE InheritableFile(const std::wstring& path)
{
    // TRUE marks the handle as inheritable; without it the child could not use it as a standard
    // handle.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

} // namespace

std::wstring BinaryFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Cuts at the last backslash, so C:\\build\\tests.exe gives C:\\build without a trailing
    // separator.
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

ToolRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& folder,
                   unsigned long timeoutMs);

namespace
{

// What the feeding thread works on. It points into the frame of Run, which therefore joins the
// thread before it returns.
struct InputFeed
{
    // The writing end; Feed closes it when it is done.
    HANDLE pipe = nullptr;
    const ToolIo* io = nullptr;
    HANDLE ended = nullptr; // the program has ended
};

// A reader that takes its bytes of standard output and goes, as head -c does.
struct HeadRead
{
    HANDLE pipe = nullptr;
    std::size_t bytes = 0;
    // Filled by the thread and read by Run only after the thread has ended, so it needs no lock.
    std::string taken;
};

DWORD WINAPI ReadHead(void* context)
{
    HeadRead& head = *static_cast<HeadRead*>(context);
    char buffer[4096];
    DWORD got = 0;
    // Each read asks for no more than is still wanted: for 5000 bytes, at most 4096 first and then
    // at most the remaining 904 if that read was full.
    while (head.taken.size() < head.bytes &&
           ReadFile(head.pipe, buffer, static_cast<DWORD>(std::min(sizeof buffer, head.bytes - head.taken.size())),
                    &got, nullptr) &&
           got != 0)
        head.taken.append(buffer, got);
    // With the only reading end gone, further writes by the program fail.
    CloseHandle(head.pipe);
    return 0;
}

// Writes the input into the pipe, then closes it (or, endless, keeps writing
// until the program's end breaks the pipe).
DWORD WINAPI Feed(void* context)
{
    const InputFeed& feed = *static_cast<InputFeed*>(context);
    const std::vector<std::uint8_t>& bytes = feed.io->input;
    auto write = [&](const std::uint8_t* p, std::size_t n) {
        while (n != 0)
        {
            DWORD written = 0;
            // Fails once the program has ended and its reading end is closed, which is how an
            // endless feed stops.
            if (!WriteFile(feed.pipe, p, static_cast<DWORD>(n), &written, nullptr))
                return false;
            p += written;
            n -= written;
        }
        return true;
    };
    bool open = write(bytes.data(), bytes.size());
    // An empty input gives a tail of 0, and the loop below then does not start; it would otherwise
    // spin without writing anything.
    const std::size_t tail = std::min<std::size_t>(bytes.size(), 65536);
    while (open && feed.io->endlessInput && tail != 0)
        open = write(bytes.data() + bytes.size() - tail, tail);
    if (feed.io->holdInput)
        WaitForSingleObject(feed.ended, INFINITE);
    // Closing the writing end is what the program sees as the end of its input.
    CloseHandle(feed.pipe);
    return 0;
}

// Sends Ctrl+C to the console of the process, from a helper that attaches to it.
void Interrupt(DWORD processId)
{
    // A process can be attached to one console at a time, so a separate helper does it and the
    // test keeps its own. This is a nested call of Run, made while the outer one is still waiting;
    // the counter there gives the helper its own output files.
    const ToolRun helper =
        RunProgram(BinaryFolder() + L"\\consoleinterrupter.exe", {std::to_wstring(processId)}, BinaryFolder(), 30000);
    EXPECT_EQ(helper.exitCode, 0u) << helper.err;
}

// The order here matters: handles are made first, the process is started, the parent's copies of
// the child's ends are closed, the threads run, and the output is read only after everything has
// ended.
ToolRun Run(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& folder,
            const ToolIo& io, unsigned long timeoutMs)
{
    // Arguments are wrapped in quotes and nothing inside them is escaped. They may hold spaces,
    // but must not hold a quote or end with a backslash, which would change how the line is split.
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::wstring& arg : args)
        commandLine += L" \"" + arg + L"\"";

    // Outside the working folder, so that the tool's output files are the only ones there.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    const std::wstring stem = std::wstring(temp) + L"vqxmark-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    const std::wstring outPath = stem + L".out", errPath = stem + L".err";
    HANDLE out = InheritableFile(outPath);
    const HANDLE err = InheritableFile(errPath);
    if (io.unwritableOutput)
    {
        // Opened for reading only: every write to it fails, as on a full disk.
        CloseHandle(out);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // The file already exists, because InheritableFile has just created it, so OPEN_EXISTING
        // finds it.
        out = CreateFileW(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                          nullptr);
    }
    HeadRead head{nullptr, io.headBytes, {}};
    if (io.headBytes != 0)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        CloseHandle(out);
        CreatePipe(&head.pipe, &out, &inherit, 1 << 12);
        // If the child inherited the reading end too, the pipe would keep a reader after ReadHead
        // has gone and the program's writes would not fail.
        SetHandleInformation(head.pipe, HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE inputRead = nullptr, inputWrite = nullptr;
    if (io.pipeInput)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        CreatePipe(&inputRead, &inputWrite, &inherit, 1 << 16);
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0); // the program must see the end
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | (io.ownConsole ? STARTF_USESHOWWINDOW : 0);
    startup.wShowWindow = SW_HIDE;
    // STARTF_USESTDHANDLES replaces all three handles at once, so without a pipe the test's own
    // standard input is passed on.
    startup.hStdInput = io.pipeInput ? inputRead : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ToolRun run;
    const DWORD flags = io.ownConsole ? CREATE_NEW_CONSOLE : 0;
    // CreateProcessW may write into the command line, hence the writable buffer. TRUE lets the
    // child inherit the handles prepared above.
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, folder.c_str(),
                       &startup, &process))
    {
        HANDLE feeder = nullptr;
        InputFeed feed{inputWrite, &io, process.hProcess};
        HANDLE headReader = nullptr;
        if (io.headBytes != 0)
        {
            CloseHandle(out); // the program holds the only writing end
            // Cleared so that the cleanup at the end does not close it a second time.
            out = nullptr;
            headReader = CreateThread(nullptr, 0, ReadHead, &head, 0, nullptr);
        }
        if (io.pipeInput)
        {
            // The program is now the only reader, so its end breaks the pipe and releases a feeder
            // that is still writing.
            CloseHandle(inputRead);
            inputRead = nullptr;
            feeder = CreateThread(nullptr, 0, Feed, &feed, 0, nullptr);
        }
        if ((io.ownConsole || io.terminate) && io.interruptAfterMs != 0)
        {
            DWORD waited = 0;
            // Waits in slices of 50 ms until the program ends, the time is used up or the callback
            // says it is ready. The time is therefore approximate: with 100, the third slice is
            // the last, after about 150 ms.
            while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT && waited < io.interruptAfterMs &&
                   !(io.readyToInterrupt != nullptr && io.readyToInterrupt(folder)))
                waited += 50;
            // The loop also ends when the program finishes by itself, and then there is nothing
            // left to interrupt.
            const bool running = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
            if (running && io.terminate)
            {
                TerminateProcess(process.hProcess, kTerminatedExitCode);
                // TerminateProcess only starts the ending, so the wait makes sure that the process
                // is really gone.
                WaitForSingleObject(process.hProcess, INFINITE);
            }
            else if (running)
                Interrupt(process.dwProcessId);
        }
        // A run that hangs fails the test instead of holding up the whole run.
        if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_TIMEOUT)
        {
            // This code is what GetExitCodeProcess returns below. The time limit counts from here,
            // after any wait for an interruption.
            TerminateProcess(process.hProcess, kHungExitCode);
            WaitForSingleObject(process.hProcess, INFINITE);
            run.hung = true;
            ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms: it hangs";
        }
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        if (headReader != nullptr)
        {
            // The program's end closes the last writing end, so the reader finishes even if it got
            // fewer bytes than it wanted.
            WaitForSingleObject(headReader, INFINITE);
            CloseHandle(headReader);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (feeder != nullptr)
        {
            // The program's end broke the pipe; a feeder still blocked is cut off.
            if (WaitForSingleObject(feeder, 5000) == WAIT_TIMEOUT)
                CancelSynchronousIo(feeder);
            // The thread still uses feed and io, so it must be over before this block is left.
            WaitForSingleObject(feeder, INFINITE);
            CloseHandle(feeder);
        }
    }
    else
    {
        // The exit code keeps its initial 0xFFFFFFFF. No thread was started, so the pipe ends that
        // the threads would have closed are closed here.
        ADD_FAILURE() << "cannot start the program: error " << GetLastError();
        if (head.pipe != nullptr)
            CloseHandle(head.pipe);
        if (inputWrite != nullptr)
            CloseHandle(inputWrite);
    }
    if (inputRead != nullptr)
        CloseHandle(inputRead);
    if (out != nullptr)
        CloseHandle(out);
    CloseHandle(err);
    // With a head reader the temporary output file stays empty, and the text is what the reader
    // took.
    run.out = io.headBytes != 0 ? head.taken : ReadFileText(outPath);
    run.err = ReadFileText(errPath);
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
    return run;
}

} // namespace

ToolRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& folder,
                   unsigned long timeoutMs)
{
    return Run(program, args, folder, ToolIo{}, timeoutMs);
}

ToolRun RunVqxmarkWith(const std::vector<std::wstring>& args, const std::wstring& folder, const ToolIo& io,
                       unsigned long timeoutMs)
{
    return Run(BinaryFolder() + L"\\vqxmark.exe", args, folder, io, timeoutMs);
}

ToolRun RunVqxmark(const std::vector<std::wstring>& args, const std::wstring& folder, unsigned long timeoutMs)
{
    return RunProgram(BinaryFolder() + L"\\vqxmark.exe", args, folder, timeoutMs);
}

std::vector<unsigned char> ReferenceMarks(const std::vector<int>& values)
{
    // Widens the values and leaves the work to the 64-bit overload, so there is one rule for both.
    return ReferenceMarks(std::vector<std::int64_t>(values.begin(), values.end()));
}

// A mark is 127 where a value differs from the one before it and 128 where it is equal. For 3, 3,
// 5 the second mark is 128 and the third 127; the first copies the second, giving 128, 128, 127. A
// single value gives 128 and no values give no marks.
std::vector<unsigned char> ReferenceMarks(const std::vector<std::int64_t>& values)
{
    std::vector<unsigned char> marks(values.size());
    for (std::size_t i = 1; i < values.size(); ++i)
        marks[i] = values[i] != values[i - 1] ? 127 : 128;
    if (!marks.empty())
        marks[0] = marks.size() > 1 ? marks[1] : 128;
    return marks;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
    {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The order of a directory search depends on the file system, so sorting lets tests compare
    // the list directly. Names of subfolders are in it too.
    std::sort(names.begin(), names.end());
    return names;
}

bool TemporaryFileIn(const std::wstring& folder)
{
    const std::vector<std::wstring> names = FilesIn(folder);
    return std::any_of(names.begin(), names.end(), [](const std::wstring& name) {
        // The name must be longer than the ending, so a file called just .tmp does not count.
        return name.size() > 4 && name.compare(name.size() - 4, 4, L".tmp") == 0;
    });
}

long long SummaryNumber(const std::string& out, const std::string& label)
{
    const std::size_t at = out.find(label);
    if (at == std::string::npos)
        return -1;
    // strtoll skips the spaces that align the summary, so "values read   1200" with the label
    // "values read" gives 1200. The first occurrence of the label counts, and a label without a
    // number after it gives 0.
    return std::strtoll(out.c_str() + at + label.size(), nullptr, 10);
}

} // namespace VqxMarkTest
