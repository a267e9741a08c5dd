#pragma once
// What the property page tests share: the graph a user builds (File Source ->
// WAVE Parser -> signal adapter -> change detection -> Sample Grabber -> Null
// Renderer), a recording page site, a page driven directly on a hidden
// parent, message pumping with a deadline, a fake framework object, and a
// watchdog that ends a hung run.

#include <windows.h>
#include <dshow.h>
#include <ocidl.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wrl/client.h>

#include "adopt.h"
#include "filtergraph.h"
#include "framedpage.h"
#include "pagecontrols.h"
#include "samplerecorder.h"
#include "stockwavchain.h"
#include "testwait.h"
#include "vqxinterfaces.h"
#include "vqxpropertypage.h"
#include "wavfile.h"

namespace PageTest
{

// The page's window class and message numbers, its control ids and columns.
inline constexpr const wchar_t* kPageWindowClass = CVqxPropertyPage::WindowClass;
using enum Velotra::PropertyPage::CPageControls::ControlId;
using enum Velotra::PropertyPage::CPageControls::Column;

// The frame of the thread that shows the framework page, and the page.
inline FramedPage FindFramedPage(DWORD threadId)
{
    return ::FindFramedPage(threadId, kPageWindowClass);
}

// Dispatches this thread's messages until done() holds or timeoutMs pass.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kTestWaitMs);
// Dispatches this thread's messages for a while.
void PumpFor(DWORD ms);
// Has window and every window in it paint again and waits until each has
// (none has an update region left) and the thread that owns them is back at
// its messages; from that thread (pumping) or another. False when that did
// not happen within timeoutMs.
bool WaitUntilPainted(HWND window, DWORD timeoutMs = kTestWaitMs);
// Runs action on another thread (in the multithreaded apartment) while this
// thread pumps; false when it did not end in time.
bool OnWorker(const std::function<void()>& action, DWORD timeoutMs = kTestWaitMs);

// Ends the process when a run is not disarmed in time: a deadlock fails the
// test instead of hanging it.
class Watchdog
{
public:
    Watchdog(DWORD timeoutMs, const char* what);
    ~Watchdog();

private:
    HANDLE m_done;
    std::thread m_thread;
};

class RecordingSite final : public IPropertyPageSite
{
public:
    virtual ~RecordingSite() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_cRef); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* pLocaleID) override;
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** ppUnk) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* pMsg) override;

    std::vector<DWORD> statusChanges;

private:
    LONG m_cRef = 1;
};

// A user's graph for a recording (StockWavChain) over a WAV file of its own,
// connected and stopped, without a reference clock.
struct UserWav
{
    CTestWavFile wav{44100};
};
struct UserGraph
    : UserWav
    , StockWavChain
{
    UserGraph();
    // Runs once to the end; the bytes the grabber saw.
    size_t RunAndCountBytes();
};

// A page created by class id, with a recording site, activated on a hidden
// parent of its own.
class DrivenPage
{
public:
    DrivenPage();
    ~DrivenPage();
    HRESULT SetObject(IUnknown* object);
    // Activates with Wine's frame rectangle (537x346).
    HRESULT Activate();
    HWND Window() const;
    std::wstring Text(int id) const;
    std::wstring Cell(int row, int column) const;
    int Rows() const;
    // Waits (pumping) until the control shows text.
    bool WaitForText(int id, const std::wstring& text, DWORD timeoutMs = kTestWaitMs) const;

    Microsoft::WRL::ComPtr<IPropertyPage> page;
    Microsoft::WRL::ComPtr<RecordingSite> site;
    HWND parent = nullptr;
};

// Waits until the page shows a full reading of filter made after the call:
// the filter's output pin takes a demand one higher (on a worker: it goes
// upstream under the filter's lock) and the page's Demand cell shows it. The
// demand is then set back. False when the page did not show it within
// timeoutMs.
bool WaitForFullReading(const DrivenPage& driven, IBaseFilter* filter, DWORD timeoutMs = kTestWaitMs);

// Whether the control's text, in its font, fits its width less reserve
// (a check box's box). Mnemonic marks do not count.
bool TextFits(HWND control, int reserve = 0);

// The object's reference count, read by a balanced AddRef and Release.
ULONG RefCount(IUnknown* object);

// Sent messages with the page's notification numbers that reach any window of
// this thread, while the counter lives.
class NotificationCounter
{
public:
    NotificationCounter();
    ~NotificationCounter();
    int Count() const { return s_count.load(); }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    static std::atomic<int> s_count;
    HHOOK m_hook;
};

} // namespace PageTest
