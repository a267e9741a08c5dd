/*
 * Runs a program as a child process, gathers its exit code and output, and helps to judge the
 * result. RunVqxmark passes the tool's path to RunProgram, which sends both output streams to
 * temporary files, waits with a time limit, then reads the files back and deletes them. The
 * remaining functions compute expected marks, list a folder and pick numbers out of printed text.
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

std::string ReadFileText(const std::wstring& path)
{
    std::string text;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

HANDLE InheritableFile(const std::wstring& path)
{
    // TRUE makes the handle inheritable; without it the child could not write to the file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

} // namespace

std::wstring BinaryFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // The result has no backslash at its end, so callers add one.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

ToolRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& folder,
                   unsigned long timeoutMs)
{
    // The quotes keep spaces inside an argument. Nothing is escaped, so an argument must hold no
    // quote and must not end in a backslash, which would escape the closing quote.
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
    const HANDLE out = InheritableFile(outPath);
    const HANDLE err = InheritableFile(errPath);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ToolRun run;
    // CreateProcessW may write into the command line, hence the mutable data(). The TRUE lets the
    // child inherit the output handles.
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                       &startup, &process))
    {
        // A run that hangs fails the test instead of holding up the whole run.
        if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_TIMEOUT)
        {
            TerminateProcess(process.hProcess, kHungExitCode);
            // TerminateProcess only begins the end. Waiting makes sure that the exit code is set
            // and that the child's handles to the output files are closed.
            WaitForSingleObject(process.hProcess, INFINITE);
            run.hung = true;
            ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms: it hangs";
        }
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    else
        ADD_FAILURE() << "cannot start the program: error " << GetLastError();
    // Must come before the reading: ReadFileText does not share write access, so its open would
    // fail while these handles exist.
    CloseHandle(out);
    CloseHandle(err);
    run.out = ReadFileText(outPath);
    run.err = ReadFileText(errPath);
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
    return run;
}

ToolRun RunVqxmark(const std::vector<std::wstring>& args, const std::wstring& folder, unsigned long timeoutMs)
{
    return RunProgram(BinaryFolder() + L"\\vqxmark.exe", args, folder, timeoutMs);
}

std::vector<unsigned char> ReferenceMarks(const std::vector<int>& values)
{
    // The 64-bit vector selects the other overload, so this does not call itself.
    return ReferenceMarks(std::vector<std::int64_t>(values.begin(), values.end()));
}

std::vector<unsigned char> ReferenceMarks(const std::vector<std::int64_t>& values)
{
    std::vector<unsigned char> marks(values.size());
    for (std::size_t i = 1; i < values.size(); ++i)
        marks[i] = values[i] != values[i - 1] ? 127 : 128;
    // Nothing precedes the first value, so its mark copies the second: 5, 7, 7 gives 127, 127,
    // 128. A single value gives 128, and no values give no marks.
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
    // The order of a search depends on the file system; sorting lets tests compare with a fixed
    // list. Subfolders are listed too.
    std::sort(names.begin(), names.end());
    return names;
}

long long SummaryNumber(const std::string& out, const std::string& label)
{
    const std::size_t at = out.find(label);
    if (at == std::string::npos)
        return -1;
    // strtoll skips spaces after the label and stops at the first character that is no digit. A
    // label without a number after it gives 0, not -1.
    return std::strtoll(out.c_str() + at + label.size(), nullptr, 10);
}

} // namespace VqxMarkTest
