/*
 * Gives the page tests their waiting, threading and page-driving tools. PumpUntil is the base: it
 * keeps the window thread dispatching messages while a condition is awaited, and OnWorker,
 * WaitUntilPainted, WaitForText and WaitForFullReading build on it. DrivenPage plays the frame's
 * part for one page, with RecordingSite as its site, and reads results back from the page's
 * controls. Watchdog covers the case these deadlines can't: a window thread stuck inside a call.
 */
#include "pagetestsupport.h"

#include <commctrl.h>
#include <qedit.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "adopt.h"
#include "stockfilters.h"
#include "vqxinterfaces.h"

using Microsoft::WRL::ComPtr;

namespace PageTest
{
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;)
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Tested after the queue is drained and before the deadline, so even a timeout of 0
        // dispatches what is waiting and checks once.
        if (done())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        // A new message ends the wait early; the 10 ms limit is for conditions that change without
        // one, such as the flag a worker sets in OnWorker.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

namespace
{
bool NeedsPaint(HWND window)
{
    // A hidden window gets no paint, so counting its update region would keep the wait from
    // ending. FALSE leaves the background alone, so that looking changes nothing.
    return IsWindowVisible(window) && GetUpdateRect(window, nullptr, FALSE);
}

BOOL CALLBACK FindNeedingPaint(HWND child, LPARAM found)
{
    if (!NeedsPaint(child))
        return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

bool TreeNeedsPaint(HWND window)
{
    bool found = NeedsPaint(window);
    // The enumeration also reaches children of children, and the callback stops it at the first
    // window found.
    if (!found)
        EnumChildWindows(window, FindNeedingPaint, reinterpret_cast<LPARAM>(&found));
    return found;
}
} // namespace

bool WaitUntilPainted(HWND window, DWORD timeoutMs)
{
    // Everything is invalidated first, so an empty update region later means a paint made after
    // this call.
    if (!RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME))
        return false;
    // The owning thread has to dispatch the paints itself; merely sleeping here would hold them
    // up.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        return PumpUntil([&] { return !TreeNeedsPaint(window); }, timeoutMs);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    if (!WaitUntil([&] { return !TreeNeedsPaint(window); }, timeoutMs, 10))
        return false;
    // BeginPaint empties the region as a paint starts: a sent message is
    // answered only once the owner is back at its messages, the paint done.
    const ULONGLONG now = GetTickCount64();
    // Both waits share one deadline: with 600 ms left after the polling, the message gets 600 ms.
    // The comparison comes first because the unsigned difference would wrap once the deadline has
    // passed.
    DWORD_PTR answer = 0;
    return now < deadline &&
           SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(deadline - now), &answer) != 0;
}

bool OnWorker(const std::function<void()>& action, DWORD timeoutMs)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        action();
        // Only a successful initialization is balanced.
        if (SUCCEEDED(init))
            CoUninitialize();
        done = true;
    });
    // Pumping lets the worker's calls into this thread's windows or apartment be answered; a plain
    // join could deadlock.
    const bool ended = PumpUntil([&] { return done.load(); }, timeoutMs);
    if (!ended)
        worker.detach(); // hung: the watchdog or the test's end takes the process down
    else
        worker.join();
    return ended;
}

Watchdog::Watchdog(DWORD timeoutMs, const char* what)
    : m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    m_thread = std::thread([this, timeoutMs, what] {
        if (WaitForSingleObject(m_done, timeoutMs) == WAIT_TIMEOUT)
        {
            std::fprintf(stderr, "watchdog: %s did not end within %lu ms (deadlock)\n", what, timeoutMs);
            // Flushed by hand, since TerminateProcess runs no cleanup that could write the text
            // out or block on the stuck thread.
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    });
}

Watchdog::~Watchdog()
{
    // The thread waits on the event, so it is joined before the handle is closed.
    SetEvent(m_done);
    m_thread.join();
    CloseHandle(m_done);
}

HRESULT STDMETHODCALLTYPE RecordingSite::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite)
    {
        *ppv = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE RecordingSite::Release()
{
    const ULONG count = InterlockedDecrement(&m_cRef);
    if (count == 0)
        delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE RecordingSite::OnStatusChange(DWORD flags)
{
    statusChanges.push_back(flags);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingSite::GetLocaleID(LCID* pLocaleID)
{
    if (pLocaleID == nullptr)
        return E_POINTER;
    *pLocaleID = GetUserDefaultLCID();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingSite::GetPageContainer(IUnknown** ppUnk)
{
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE RecordingSite::TranslateAccelerator(MSG*)
{
    // S_FALSE tells the page that the site did not handle the key.
    return S_FALSE;
}

// UserWav is the first base, so the file exists before its path is passed to the chain.
UserGraph::UserGraph()
    : StockWavChain(wav.Path())
{
    EXPECT_TRUE(wav.IsValid());
    EXPECT_EQ(S_OK, ConnectAll());
}

size_t UserGraph::RunAndCountBytes()
{
    // Cleared first, so that the count covers this run alone.
    recorder->Clear();
    graph.RunUntilEnded();
    graph.control->Stop();
    return recorder->Bytes().size();
}

DrivenPage::DrivenPage()
    : site(Velotra::Adopt(new RecordingSite))
{
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VqxPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page)));
    parent = CreateWindowExW(0, L"STATIC", L"page test parent", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr,
                             nullptr, nullptr);
    EXPECT_NE(nullptr, parent);
    if (page)
    {
        EXPECT_EQ(S_OK, page->SetPageSite(site.Get()));
    }
}

DrivenPage::~DrivenPage()
{
    // The page gives up its window, objects and site before its last reference goes, and the
    // parent is destroyed last because the page's window is its child.
    if (page)
    {
        if (Window() != nullptr)
            page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page.Reset();
    }
    DestroyWindow(parent);
}

HRESULT DrivenPage::SetObject(IUnknown* object)
{
    return page->SetObjects(1, &object);
}

HRESULT DrivenPage::Activate()
{
    const RECT rect = {0, 0, 537, 346};
    const HRESULT hr = page->Activate(parent, &rect, TRUE);
    if (SUCCEEDED(hr))
        page->Show(SW_SHOW);
    return hr;
}

HWND DrivenPage::Window() const
{
    // Looked up on each call, so it is null before activation and after deactivation.
    return FindWindowExW(parent, nullptr, kPageWindowClass, nullptr);
}

std::wstring DrivenPage::Text(int id) const
{
    // Zeroed, so a missing control reads as empty text. Longer text is cut to 511 characters.
    WCHAR text[512] = {};
    GetDlgItemTextW(Window(), id, text, ARRAYSIZE(text));
    return text;
}

std::wstring DrivenPage::Cell(int row, int column) const
{
    WCHAR text[512] = {};
    ListView_GetItemText(GetDlgItem(Window(), IdPins), row, column, text, ARRAYSIZE(text));
    return text;
}

int DrivenPage::Rows() const
{
    return ListView_GetItemCount(GetDlgItem(Window(), IdPins));
}

bool WaitForFullReading(const DrivenPage& driven, IBaseFilter* filter, DWORD timeoutMs)
{
    ComPtr<IVqxPin> output;
    if (FAILED(PinOf(filter, PINDIR_OUTPUT).As(&output)))
        return false;
    ULONG demand = 0;
    HRESULT hr = E_FAIL;
    if (!OnWorker([&] {
            // With a demand of 5, 6 is set and the page must show "6"; a reading taken before the
            // call can't show that.
            hr = output->GetDemand(&demand);
            if (SUCCEEDED(hr))
                hr = output->SetDemand(demand + 1);
        }) ||
        FAILED(hr))
        return false;
    const std::wstring shown = std::to_wstring(demand + 1);
    const bool read = PumpUntil(
        [&] {
            for (int row = 0; row < driven.Rows(); ++row)
                if (driven.Cell(row, ColumnDirection) == L"Output")
                    return driven.Cell(row, ColumnDemand) == shown;
            return false;
        },
        timeoutMs);
    // The demand is restored before read is looked at, so it is set back even when the page never
    // showed the new value.
    return OnWorker([&] { output->SetDemand(demand); }) && read;
}

bool DrivenPage::WaitForText(int id, const std::wstring& text, DWORD timeoutMs) const
{
    return PumpUntil([&] { return Text(id) == text; }, timeoutMs);
}

bool TextFits(HWND control, int reserve)
{
    WCHAR text[512] = {};
    GetWindowTextW(control, text, ARRAYSIZE(text));
    std::wstring shown;
    for (const WCHAR* c = text; *c != 0; ++c)
        if (*c != L'&')
            shown += *c;
    const HDC dc = GetDC(control);
    // The control's own font is selected, as the DC would otherwise measure with its default one.
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    RECT client{};
    GetClientRect(control, &client);
    // With a client width of 100 and a reserve of 20, text 80 wide fits and 81 does not. Empty
    // text counts as not fitting.
    return extent.cx > 0 && extent.cx <= client.right - reserve;
}

ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Static because the hook callback gets no object pointer. Counters alive together would share it,
// and each new one resets it.
std::atomic<int> NotificationCounter::s_count{0};

NotificationCounter::NotificationCounter()
    : m_hook(SetWindowsHookExW(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId()))
{
    s_count = 0;
    EXPECT_NE(nullptr, m_hook);
}

NotificationCounter::~NotificationCounter()
{
    UnhookWindowsHookEx(m_hook);
}

LRESULT CALLBACK NotificationCounter::Hook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION)
    {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent->message == CVqxPropertyPage::StateMessage || sent->message == CVqxPropertyPage::ConnectionMessage ||
            sent->message == CVqxPropertyPage::ChangeMessage)
            ++s_count;
    }
    // Passed on whatever the code, so other hooks still see the message.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace PageTest
