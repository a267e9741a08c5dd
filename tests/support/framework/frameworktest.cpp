/*
 * Provides test fixtures that set up COM and check for leaked kit objects, a window that records
 * notifications, and a builder for mono audio types. ComponentTest extends the base fixture by
 * probing for the registered components before a test runs.
 */
#include "frameworktest.h"

#include <mmreg.h>

#include "vqxinterfaces.h"

void FrameworkTest::SetUp()
{
    // S_FALSE, meaning COM was already initialized on this thread, counts as success and also
    // needs its CoUninitialize; a failed call must not be balanced.
    m_comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    m_objectsBefore = CBaseObject::ObjectsActive();
}

void FrameworkTest::TearDown()
{
    // Objects made by the test must be released by now, or the count differs from the one taken in
    // SetUp.
    EXPECT_EQ(m_objectsBefore, CBaseObject::ObjectsActive()) << "kit objects left alive";
    if (m_comInitialized)
        CoUninitialize();
}

void ComponentTest::SetUp()
{
    FrameworkTest::SetUp();
    IUnknown* description = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_VqxStreamDescription, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&description));
    if (description != nullptr)
        description->Release();
    // Only a missing registration skips the test; any other failure to create the object fails it
    // below.
    if (hr == REGDB_E_CLASSNOTREG)
        GTEST_SKIP() << "VqxComponents.dll is not registered";
    ASSERT_EQ(S_OK, hr);
}

namespace
{
constexpr wchar_t kWindowClass[] = L"VqxFrameworkTestNotificationWindow";
}

NotificationWindow::NotificationWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass); // a second registration fails harmlessly
    m_hwnd = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, this);
    // Set after creation, so messages sent while the window is being created find null and go to
    // DefWindowProcW.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotificationWindow::~NotificationWindow()
{
    DestroyWindow(m_hwnd);
}

std::vector<std::pair<UINT, LPARAM>> NotificationWindow::Take()
{
    // Empties the list as it returns it, so a message is reported by one Take only, in order of
    // arrival.
    return std::exchange(m_messages, {});
}

LRESULT CALLBACK NotificationWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<NotificationWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && message >= WM_APP)
    {
        EXPECT_EQ(0u, wParam);
        self->m_messages.emplace_back(message, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

CMediaType AudioType(WORD bitsPerSample, DWORD rate, WORD tag)
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = 1;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bitsPerSample;
    // With one channel a block is one sample: 16 bits give 2 bytes, and at a rate of 48000 that
    // makes 96000 bytes per second.
    format.nBlockAlign = static_cast<WORD>(bitsPerSample / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    type.SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format);
    type.SetSampleSize(format.nBlockAlign);
    return type;
}
