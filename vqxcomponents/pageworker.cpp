#include "pageworker.h"

#include <memory>
#include <new>

namespace Velotra::PropertyPage
{
namespace
{

struct WorkerStart
{
    std::function<void()> work;
    HMODULE module;
};

DWORD WINAPI WorkerMain(void* parameter)
{
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
    const HMODULE module = start->module;
    // The filter's objects are free-threaded; the worker joins the process's
    // multithreaded apartment for the calls it makes on them.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try
    {
        start->work();
    }
    catch (...)
    {
        // A worker's failure shows as a snapshot that never arrives; the page
        // keeps what it shows.
    }
    start.reset();
    if (SUCCEEDED(init))
        CoUninitialize();
    // The module's code runs until the very end of the thread.
    FreeLibraryAndExitThread(module, 0);
}

} // namespace

UniqueHandle StartWorker(std::function<void()> work)
{
    auto start = std::unique_ptr<WorkerStart>(new (std::nothrow) WorkerStart{std::move(work), nullptr});
    if (!start || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkerMain),
                                      &start->module))
        return {};
    const HMODULE module = start->module;
    UniqueHandle thread(CreateThread(nullptr, 0, WorkerMain, start.get(), 0, nullptr));
    if (!thread)
    {
        FreeLibrary(module);
        return {};
    }
    start.release(); // NOLINT(bugprone-unused-return-value): the thread owns it now
    return thread;
}

bool WaitHandlingSentMessages(HANDLE object, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;)
    {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD result = MsgWaitForMultipleObjectsEx(1, &object, left, QS_SENDMESSAGE, 0);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        // Peeking dispatches the pending sent messages; posted ones stay.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

bool CallOffThisThread(std::function<void()> work, DWORD timeoutMs)
{
    const UniqueHandle worker = StartWorker(std::move(work));
    return worker && WaitHandlingSentMessages(worker.Get(), timeoutMs);
}

} // namespace Velotra::PropertyPage
