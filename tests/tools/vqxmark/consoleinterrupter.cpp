// consoleinterrupter PID: sends Ctrl+C to the console of process PID, as a
// person pressing it there would. A process of its own, because attaching
// to another console gives up the caller's.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const DWORD processId = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    FreeConsole();
    if (!AttachConsole(processId))
    {
        std::fprintf(stderr, "cannot attach to the console of %lu: error %lu\n", processId, GetLastError());
        return 1;
    }
    SetConsoleCtrlHandler(nullptr, TRUE); // not this process
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
    {
        std::fprintf(stderr, "cannot send Ctrl+C: error %lu\n", GetLastError());
        return 1;
    }
    return 0;
}
