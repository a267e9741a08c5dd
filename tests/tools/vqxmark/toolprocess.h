#pragma once
// Runs vqxmark.exe (beside the test program) as a person would: a command
// line, a working folder, its exit code and what it printed.

#include <cstdint>
#include <string>
#include <vector>

namespace VqxMarkTest
{

struct ToolRun
{
    unsigned long exitCode = 0xFFFFFFFF;
    std::string out; // UTF-8
    std::string err;
    bool hung = false; // ended by the test after its time (a test failure is added)
};

inline constexpr unsigned long kHungExitCode = 0xDEAD;
inline constexpr unsigned long kTerminatedExitCode = 0xE4D;
inline constexpr unsigned long kRunTimeoutMs = 120000;

// What the program is given besides its command line.
struct ToolIo
{
    std::vector<std::uint8_t> input = {}; // through a pipe as standard input (with pipeInput)
    bool pipeInput = false;
    bool endlessInput = false;          // input, then its last 64 KiB again and again until the program ends
    bool holdInput = false;             // input, then the pipe held open, silent, until the program ends
    bool unwritableOutput = false;      // standard output a handle that refuses every write
    std::size_t headBytes = 0;          // standard output a pipe whose reader takes this many bytes and closes it
    bool ownConsole = false;            // started in a console of its own (hidden), so that it can be interrupted
    unsigned long interruptAfterMs = 0; // with ownConsole: Ctrl+C sent to it after this long (0: never)
    bool terminate = false;             // instead of Ctrl+C, the process is ended without notice (no console needed)
    // Called while the program runs, before an interruption; true: interrupt now.
    bool (*readyToInterrupt)(const std::wstring& folder) = nullptr;
};

// Waits at most timeoutMs for the program; a program still running then is
// ended and the test fails (exit code kHungExitCode).
ToolRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& folder,
                   unsigned long timeoutMs = kRunTimeoutMs);
ToolRun RunVqxmark(const std::vector<std::wstring>& args, const std::wstring& folder,
                   unsigned long timeoutMs = kRunTimeoutMs);
ToolRun RunVqxmarkWith(const std::vector<std::wstring>& args, const std::wstring& folder, const ToolIo& io,
                       unsigned long timeoutMs = kRunTimeoutMs);

// The folder of the test program (where the build puts every binary).
std::wstring BinaryFolder();

// The independent reference: the marks of a stream that starts with a
// discontinuity (the first value seeds the comparison, the first mark
// repeats the second).
std::vector<unsigned char> ReferenceMarks(const std::vector<std::int64_t>& values);
std::vector<unsigned char> ReferenceMarks(const std::vector<int>& values);

// Names of the files in the folder.
std::vector<std::wstring> FilesIn(const std::wstring& folder);
// A file of the folder is a temporary (a run is writing an output).
bool TemporaryFileIn(const std::wstring& folder);

// The number after "label" in the tool's summary, or -1.
long long SummaryNumber(const std::string& out, const std::string& label);

} // namespace VqxMarkTest
