// The framework's property page let go of on another thread than the one
// its window lives on, as a host in the multithreaded apartment may: the
// page is created and activated on one thread, its final Release comes from
// a second, which then asks COM to free unused libraries. Whatever the window
// thread does meanwhile (pumps, or is busy and pumps later), the window must
// go on its own thread, and VqxComponents.dll must stay loaded while it
// exists (its window procedure lives there) and unload once it is gone.
// Runs in a prefix with Wine's null display driver, so the windows are real.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include <windows.h>
#include <dshow.h>
#include <ocidl.h>
#include <wrl/client.h>

#include "stresscase.h"
#include "testwait.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace
{

constexpr wchar_t kComponents[] = L"VqxComponents.dll";
constexpr wchar_t kPageWindowClass[] = L"VqxPropertyPageWindow";

// Dispatches this thread's messages until done() holds or timeoutMs pass.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done())
    {
        if (GetTickCount64() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// Runs action on a new thread of the multithreaded apartment and waits for it.
void OnOtherMtaThread(const std::function<void()>& action)
{
    std::thread other([&] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        action();
        if (SUCCEEDED(init))
            CoUninitialize();
    });
    other.join();
}

bool ComponentsLoaded()
{
    return GetModuleHandleW(kComponents) != nullptr;
}

// How the window thread spends the time of the other thread's Release.
enum class WindowThread
{
    Busy,    // in a plain wait: it handles nothing until the Release is over
    Pumping, // dispatching its messages all along
};

struct Outcome
{
    bool activated = false;
    bool loadedWhileWindowLived = true; // false: the DLL went while its window existed
    bool windowGone = false;
    bool unloadedAfter = false;
};

// One cycle in the multithreaded apartment, on this thread as the window thread.
Outcome Cycle(WindowThread mode, bool showFirst)
{
    Outcome outcome;
    const HWND parent =
        CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    ComPtr<IPropertyPage> page;
    ComPtr<IBaseFilter> filter;
    if (parent == nullptr ||
        FAILED(CoCreateInstance(CLSID_VqxPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page))) ||
        FAILED(CoCreateInstance(CLSID_VqxSignalAdapter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter))))
    {
        if (parent != nullptr)
            DestroyWindow(parent);
        return outcome;
    }
    IUnknown* objects[] = {filter.Get()};
    const RECT rect = {0, 0, 460, 260};
    outcome.activated = page->SetObjects(1, objects) == S_OK && page->Activate(parent, &rect, TRUE) == S_OK;
    const HWND window = FindWindowExW(parent, nullptr, kPageWindowClass, nullptr);
    if (showFirst)
        PumpUntil([] { return false; }, 50); // a refresh or two in flight

    IPropertyPage* const handed = page.Detach();
    filter.Reset();
    std::atomic<bool> released{false};
    std::atomic<bool> loadedAfterFree{false};
    std::atomic<bool> windowAfterFree{false};
    std::thread other([&] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        handed->Release();
        CoFreeUnusedLibrariesEx(0, 0);
        windowAfterFree = IsWindow(window) != FALSE;
        loadedAfterFree = ComponentsLoaded();
        if (SUCCEEDED(init))
            CoUninitialize();
        released = true;
    });
    if (mode == WindowThread::Busy)
        other.join();
    else
    {
        PumpUntil([&] { return released.load(); }, kTestWaitMs);
        other.join();
    }
    outcome.loadedWhileWindowLived = !windowAfterFree || loadedAfterFree;
    if (!outcome.loadedWhileWindowLived)
    {
        // The window's procedure is gone with its DLL: any message to it
        // faults. Leave it alone; the case has failed.
        return outcome;
    }
    // The window thread gets to its messages now: the window goes here.
    outcome.windowGone = PumpUntil([&] { return !IsWindow(window); }, kTestWaitMs);
    DestroyWindow(parent);
    // Nothing of the page is left: the DLL may go.
    OnOtherMtaThread([] { CoFreeUnusedLibrariesEx(0, 0); });
    CoFreeUnusedLibrariesEx(0, 0);
    outcome.unloadedAfter = !ComponentsLoaded();
    return outcome;
}

TEST(PageReleaseStress, APageLetGoOfOnAnotherThreadTakesItsWindowDownOnItsOwnThreadBeforeTheDllGoes)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    bool windowLeftInUnloadedDll = false;
    {
        StressCase stress("pages released on other threads", 240);
        const struct
        {
            const char* name;
            WindowThread mode;
            bool showFirst;
        } variants[] = {
            {"window thread busy", WindowThread::Busy, false},
            {"window thread busy, refreshes in flight", WindowThread::Busy, true},
            {"window thread pumping", WindowThread::Pumping, false},
            {"window thread pumping, refreshes in flight", WindowThread::Pumping, true},
        };
        constexpr int kRounds = 15;
        bool failed = false;
        for (int round = 0; round < kRounds && !failed; ++round)
        {
            for (const auto& variant : variants)
            {
                const Outcome outcome = Cycle(variant.mode, variant.showFirst);
                std::ostringstream what;
                what << variant.name << ", round " << round;
                EXPECT_TRUE(outcome.activated) << what.str();
                EXPECT_TRUE(outcome.loadedWhileWindowLived) << what.str() << ": the DLL went before its window";
                EXPECT_TRUE(outcome.windowGone) << what.str() << ": the window outlived its page";
                EXPECT_TRUE(outcome.unloadedAfter) << what.str() << ": the DLL stayed loaded after the window went";
                if (!stress.Count(outcome.activated && outcome.loadedWhileWindowLived && outcome.windowGone &&
                                  outcome.unloadedAfter))
                {
                    windowLeftInUnloadedDll = !outcome.loadedWhileWindowLived;
                    failed = true;
                    break;
                }
            }
        }
    }
    if (windowLeftInUnloadedDll)
    {
        // That window faults on its next message, at the latest when this
        // thread ends: end here, failed, with the report above.
        std::fflush(stdout);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 5);
    }
    CoUninitialize();
}

} // namespace
