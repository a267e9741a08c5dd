#include "vqxpropertypage.h"

#include <algorithm>
#include <new>

#include "pageworker.h"
#include "pagestrings.h"

using Microsoft::WRL::ComPtr;
using Velotra::PropertyPage::CallOffThisThread;
using Velotra::PropertyPage::FilterSnapshot;
using Velotra::PropertyPage::StartWorker;
using Velotra::PropertyPage::WaitHandlingSentMessages;

namespace
{

constexpr UINT RefreshMessage = WM_APP + 0x54;      // posted: read the filter again
constexpr UINT SnapshotMessage = WM_APP + 0x55;     // posted by a worker: wParam generation, lParam FilterSnapshot*
constexpr UINT FinalReleaseMessage = WM_APP + 0x56; // posted by the last Release made on another thread
constexpr UINT_PTR PollTimer = 1;
constexpr UINT PollMs = 250;
constexpr unsigned FullReadEveryTicks = 8;
// How long the window thread waits for a worker before it lets it finish on
// its own (a filter that hangs must not hang the frame for ever).
constexpr DWORD WorkerWaitMs = 10000;

// Page size asked of the frame: room for every column of a pin's row.
constexpr SIZE kPageSize = {620, 260};

// The controls fill the rectangle the frame gives, up to the size the page
// asked for: Wine's frame gives more (537x346 for 460x260) than its tab
// shows, and a layout to its edge would put the check box under the buttons.
SIZE LayoutSize(const RECT& rect)
{
    return {std::min<LONG>(rect.right - rect.left, kPageSize.cx), std::min<LONG>(rect.bottom - rect.top, kPageSize.cy)};
}

// A snapshot on its way from a worker to the window: the posted message owns
// it, and the window procedure takes it back (TakeSnapshot) and frees it.
bool PostSnapshot(HWND hwnd, UINT generation, std::unique_ptr<FilterSnapshot> snapshot)
{
    if (!PostMessageW(hwnd, SnapshotMessage, generation, reinterpret_cast<LPARAM>(snapshot.get())))
        return false;
    snapshot.release(); // NOLINT(bugprone-unused-return-value): the message holds it now
    return true;
}

std::unique_ptr<FilterSnapshot> TakeSnapshot(LPARAM lParam)
{
    return std::unique_ptr<FilterSnapshot>(reinterpret_cast<FilterSnapshot*>(lParam));
}

HINSTANCE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

bool RegisterWindowClass()
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(OwnModule(), CVqxPropertyPage::WindowClass, &existing))
        return true;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = DefWindowProcW; // replaced per window by the page's own procedure
    cls.hInstance = OwnModule();
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = CVqxPropertyPage::WindowClass;
    return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

CUnknown* WINAPI CVqxPropertyPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* page = new (std::nothrow) CVqxPropertyPage(pUnk);
    if (page == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return page;
}

CVqxPropertyPage::CVqxPropertyPage(LPUNKNOWN pUnk)
    : CUnknown(L"Velotra Property Page", pUnk)
{
}

CVqxPropertyPage::~CVqxPropertyPage()
{
    // Wine's frame only releases its pages: the window, the registration and
    // the references go here at the latest.
    DestroyPageWindow();
    Unregister();
}

ULONG STDMETHODCALLTYPE CVqxPropertyPage::NonDelegatingRelease()
{
    const LONG left = InterlockedDecrement(&m_cRef);
    if (left != 0)
        return static_cast<ULONG>(left);
    // Guard against re-entry while the destructor releases what it holds.
    m_cRef = 1;
    // A host of the multithreaded apartment may let go on any thread, but
    // only the window's own thread can destroy the window, and its messages
    // run on the page: the page goes there, alive (so that the module stays
    // loaded) until that thread takes it down.
    if (m_hwnd != nullptr && GetWindowThreadProcessId(m_hwnd, nullptr) != GetCurrentThreadId() && IsWindow(m_hwnd))
    {
        // A window whose queue takes nothing more keeps its page, and with it
        // the module its procedure lives in, for as long as it lives.
        PostMessageW(m_hwnd, FinalReleaseMessage, 0, 0);
        return 0;
    }
    delete this;
    return 0;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::SetPageSite(IPropertyPageSite* pPageSite)
{
    if (pPageSite != nullptr && m_site)
        return E_UNEXPECTED;
    m_site = pPageSite;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo)
{
    if (pPageInfo == nullptr)
        return E_POINTER;
    const std::wstring title = m_texts.Load(IDS_PAGE_TITLE);
    const size_t bytes = (title.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    memcpy(copy, title.c_str(), bytes);
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = copy;
    pPageInfo->size = kPageSize;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk)
{
    if (cObjects == 0)
    {
        Unregister();
        m_filter.Reset();
        m_notify.Reset();
        ++m_refresh.generation;
        return S_OK;
    }
    if (ppUnk == nullptr)
        return E_POINTER;
    // The first object that is a framework filter; anything else is not ours to show.
    ComPtr<IBaseFilter> filter;
    ComPtr<IVqxNotifyPropertyPage> notify;
    for (ULONG i = 0; i < cObjects && !filter; ++i)
    {
        if (ppUnk[i] == nullptr)
            continue;
        ComPtr<IBaseFilter> candidate;
        ComPtr<IVqxNotifyPropertyPage> candidateNotify;
        if (SUCCEEDED(ppUnk[i]->QueryInterface(IID_PPV_ARGS(&candidate))) &&
            SUCCEEDED(ppUnk[i]->QueryInterface(IID_IVqxNotifyPropertyPage,
                                               reinterpret_cast<void**>(candidateNotify.GetAddressOf()))))
        {
            filter = candidate;
            notify = candidateNotify;
        }
    }
    if (!filter)
        return E_NOINTERFACE;
    Unregister();
    m_filter = filter;
    m_notify = notify;
    ++m_refresh.generation;
    m_inputChannels.reset();
    SetDirty(false, false);
    if (m_hwnd != nullptr)
        m_controls.ShowChannelMessage({});
    if (m_hwnd != nullptr)
    {
        Register();
        RequestRefresh();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL /*bModal*/)
{
    if (pRect == nullptr)
        return E_POINTER;
    if (m_hwnd != nullptr || !m_filter)
        return E_UNEXPECTED;
    if (!RegisterWindowClass())
        return HRESULT_FROM_WIN32(GetLastError());
    const HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, CVqxPropertyPage::WindowClass, L"",
                                      WS_CHILD | WS_CLIPCHILDREN, pRect->left, pRect->top, pRect->right - pRect->left,
                                      pRect->bottom - pRect->top, hWndParent, nullptr, OwnModule(), nullptr);
    if (hwnd == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    m_hwnd = hwnd;
    if (!m_controls.Create(hwnd, m_texts))
    {
        DestroyPageWindow();
        return E_FAIL;
    }
    const SIZE layout = LayoutSize(*pRect);
    m_controls.Layout(layout.cx, layout.cy);
    SetTimer(hwnd, PollTimer, PollMs, nullptr);
    Register();
    RequestRefresh();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::Deactivate()
{
    if (m_hwnd == nullptr)
        return E_UNEXPECTED;
    DestroyPageWindow();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::Show(UINT nCmdShow)
{
    if (m_hwnd == nullptr)
        return E_UNEXPECTED;
    ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
    if (nCmdShow != SW_HIDE)
        InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::Move(LPCRECT pRect)
{
    if (pRect == nullptr)
        return E_POINTER;
    if (m_hwnd == nullptr)
        return E_UNEXPECTED;
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    const SIZE layout = LayoutSize(*pRect);
    m_controls.Layout(layout.cx, layout.cy);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::IsPageDirty()
{
    return IsDirty() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::Apply()
{
    if (!IsDirty())
        return S_OK;
    if (!m_filter || m_hwnd == nullptr)
        return E_UNEXPECTED;
    // Each change applies on its own: a refused channel keeps the flag's change.
    const HRESULT channel = m_channelDirty ? ApplyChannel() : S_OK;
    const HRESULT stream = m_streamDirty ? ApplyStreamEnabled() : S_OK;
    RequestRefresh();
    return FAILED(channel) ? channel : stream;
}

HRESULT CVqxPropertyPage::ApplyChannel()
{
    const std::wstring text = m_controls.ChannelText();
    wchar_t* end = nullptr;
    const unsigned long channel = text.empty() ? 0 : wcstoul(text.c_str(), &end, 10);
    if (channel < VQX_ADAPTER_FIRST_CHANNEL || channel > VQX_ADAPTER_LAST_CHANNEL || end == nullptr || *end != L'\0')
    {
        m_controls.ShowChannelMessage(m_texts.ChannelRange());
        return E_INVALIDARG;
    }
    // SetChannel takes the filter lock: off this thread, which the filter may
    // be sending to meanwhile (its change notification among others).
    auto result = std::make_shared<HRESULT>(E_FAIL);
    const ComPtr<IBaseFilter> filter = m_filter;
    if (!CallOffThisThread(
            [filter, channel, result] { *result = Velotra::PropertyPage::SetAdapterChannel(filter.Get(), channel); },
            WorkerWaitMs))
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    if (FAILED(*result))
    {
        m_controls.ShowChannelMessage(m_texts.ChannelRefusal(*result, channel, m_inputChannels));
        return *result;
    }
    m_controls.ShowChannelMessage({});
    SetDirty(m_streamDirty, false);
    return *result;
}

HRESULT CVqxPropertyPage::ApplyStreamEnabled()
{
    const BOOL enabled = m_controls.StreamEnabledChecked();
    // The pin passes the flag on through the graph, calling other filters:
    // off this thread, which the filters may be sending to meanwhile.
    auto result = std::make_shared<HRESULT>(E_FAIL);
    const ComPtr<IBaseFilter> filter = m_filter;
    if (!CallOffThisThread([filter, enabled,
                            result] { *result = Velotra::PropertyPage::SetInputStreamEnabled(filter.Get(), enabled); },
                           WorkerWaitMs))
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    if (SUCCEEDED(*result))
        SetDirty(false, m_channelDirty);
    return *result;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::Help(LPCOLESTR /*pszHelpDir*/)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVqxPropertyPage::TranslateAccelerator(MSG* pMsg)
{
    if (pMsg == nullptr)
        return E_POINTER;
    if (m_hwnd == nullptr)
        return S_FALSE;
    return IsDialogMessageW(m_hwnd, pMsg) ? S_OK : S_FALSE;
}

void CVqxPropertyPage::Register()
{
    // Setting the messages may send to this window (and SetConnectionMessage
    // may create the filter's pins under its lock): on a worker.
    const ComPtr<IVqxNotifyPropertyPage> notify = m_notify;
    const HWND hwnd = m_hwnd;
    CallOffThisThread(
        [notify, hwnd] {
            notify->SetNotifyWindow(hwnd);
            notify->SetStateMessage(StateMessage);
            notify->SetConnectionMessage(ConnectionMessage);
            notify->SetChangeMessage(ChangeMessage);
        },
        WorkerWaitMs);
    m_registered = true;
}

void CVqxPropertyPage::Unregister()
{
    if (m_registered && m_notify)
        m_notify->SetNotifyWindow(nullptr);
    m_registered = false;
}

void CVqxPropertyPage::RequestRefresh()
{
    m_refresh.pending = true;
    if (m_hwnd != nullptr && !m_refresh.worker && !m_refresh.posted)
        m_refresh.posted = PostMessageW(m_hwnd, RefreshMessage, 0, 0) != FALSE;
}

void CVqxPropertyPage::StartRead(bool full)
{
    if (m_refresh.worker || !m_filter || m_hwnd == nullptr)
        return;
    if (full)
        m_refresh.pending = false;
    const ComPtr<IBaseFilter> filter = m_filter;
    const HWND hwnd = m_hwnd;
    const UINT generation = m_refresh.generation;
    m_refresh.worker = StartWorker([filter, hwnd, generation, full] {
        // A window that is gone takes no message: the snapshot goes with its owner here.
        PostSnapshot(hwnd, generation,
                     std::unique_ptr<FilterSnapshot>(
                         new (std::nothrow) FilterSnapshot(Velotra::PropertyPage::ReadFilter(filter.Get(), full))));
    });
}

void CVqxPropertyPage::OnSnapshot(UINT generation, const FilterSnapshot& snapshot)
{
    if (m_refresh.worker)
    {
        // The worker only lets go of its filter reference after posting: the
        // page counts as holding the filter until then.
        WaitHandlingSentMessages(m_refresh.worker.Get(), WorkerWaitMs);
        m_refresh.worker.Reset();
    }
    if (generation == m_refresh.generation)
    {
        if (snapshot.full)
        {
            m_refresh.shownState = snapshot.state;
            m_inputChannels = Velotra::PropertyPage::InputChannels(snapshot);
            m_controls.ShowSnapshot(snapshot, m_texts, {m_streamDirty, m_channelDirty});
        }
        else if (snapshot.state != m_refresh.shownState)
        {
            // A change no notification told of (Running, or another page holds them).
            m_refresh.shownState = snapshot.state;
            m_controls.ShowState(m_texts.State(snapshot.state));
            m_refresh.pending = true;
        }
    }
    if (m_refresh.pending)
        StartRead(true);
}

void CVqxPropertyPage::SetDirty(bool stream, bool channel)
{
    const bool was = IsDirty();
    m_streamDirty = stream;
    m_channelDirty = channel;
    if (was != IsDirty() && m_site)
        m_site->OnStatusChange(IsDirty() ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

void CVqxPropertyPage::ReleaseWindow()
{
    KillTimer(m_hwnd, PollTimer);
    // First: a filter must not send to a window that goes.
    Unregister();
    if (m_refresh.worker)
    {
        // The worker may be waiting for the filter lock of a Stop that sends here.
        WaitHandlingSentMessages(m_refresh.worker.Get(), WorkerWaitMs);
        m_refresh.worker.Reset();
    }
    // Detached, the window procedure frees the snapshots still queued as it
    // takes them; a destroyed window would drop them unread.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    MSG msg;
    while (PeekMessageW(&msg, m_hwnd, SnapshotMessage, SnapshotMessage, PM_REMOVE))
        DispatchMessageW(&msg);
    m_hwnd = nullptr;
    m_refresh.posted = false;
    m_refresh.shownState.reset();
}

void CVqxPropertyPage::DestroyPageWindow()
{
    if (m_hwnd == nullptr)
        return;
    const HWND hwnd = m_hwnd;
    ReleaseWindow();
    DestroyWindow(hwnd);
}

LRESULT CALLBACK CVqxPropertyPage::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* page = reinterpret_cast<CVqxPropertyPage*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == SnapshotMessage)
    {
        // The one place a snapshot is freed: here, shown to a page or not.
        const std::unique_ptr<FilterSnapshot> snapshot = TakeSnapshot(lParam);
        if (page != nullptr && snapshot)
            page->OnSnapshot(static_cast<UINT>(wParam), *snapshot);
        return 0;
    }
    if (page == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return page->OnMessage(message, wParam, lParam);
}

LRESULT CVqxPropertyPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = m_hwnd;
    switch (message)
    {
    // The filter's notifications arrive while it may hold its lock: note and return.
    case StateMessage:
        m_refresh.shownState = lParam != 0 ? State_Stopped : State_Paused;
        m_controls.ShowState(m_texts.State(m_refresh.shownState));
        RequestRefresh();
        return 0;
    case ConnectionMessage:
    case ChangeMessage:
        RequestRefresh();
        return 0;
    case RefreshMessage:
        m_refresh.posted = false;
        if (m_refresh.pending)
            StartRead(true);
        return 0;
    case WM_TIMER:
        if (wParam == PollTimer && !m_refresh.worker)
            StartRead(++m_refresh.ticks % FullReadEveryTicks == 0 || m_refresh.pending);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == Velotra::PropertyPage::CPageControls::IdStreamEnabled && HIWORD(wParam) == BN_CLICKED)
            SetDirty(true, m_channelDirty);
        // Edited by the user, not set by a snapshot: the text differs from the channel shown.
        if (LOWORD(wParam) == Velotra::PropertyPage::CPageControls::IdChannel && HIWORD(wParam) == EN_CHANGE)
        {
            const bool edited = m_controls.ChannelEdited();
            SetDirty(m_streamDirty, edited);
            // Back at the filter's channel, a refusal of another one is moot.
            if (!edited)
                m_controls.ShowChannelMessage({});
        }
        return 0;
    case FinalReleaseMessage:
        // The last reference went on another thread (NonDelegatingRelease).
        delete this;
        return 0;
    case WM_DESTROY:
        // The parent destroys the page's window without a Deactivate.
        ReleaseWindow();
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
