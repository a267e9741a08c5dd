#pragma once
// What the framework's tests share: a COM apartment per test, a check that
// every kit object is gone when a test ends, a window that records the
// property-page notifications, and media types of the signal families.

#include <utility>
#include <vector>

#include <windows.h>
#include <gtest/gtest.h>

#include "streams.h"

// COM for the test's thread; fails the test when a kit object outlives it.
class FrameworkTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    LONG m_objectsBefore = 0;
    bool m_comInitialized = false;
};

// A FrameworkTest that needs VqxComponents.dll registered (the allocator
// and the stream description every framework pin creates).
class ComponentTest : public FrameworkTest
{
protected:
    void SetUp() override;
};

// A message-only window that keeps every message sent to it.
class NotificationWindow
{
public:
    NotificationWindow();
    ~NotificationWindow();
    NotificationWindow(const NotificationWindow&) = delete;
    NotificationWindow& operator=(const NotificationWindow&) = delete;

    HWND Handle() const { return m_hwnd; }
    // (message, lParam) in arrival order; wParam is checked to be 0.
    std::vector<std::pair<UINT, LPARAM>> Take();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hwnd = nullptr;
    std::vector<std::pair<UINT, LPARAM>> m_messages;
};

// First message number the tests use for notifications.
inline constexpr UINT kTestMessage = WM_APP + 1;

// A mono signal media type of the audio family: 16-bit PCM at rate.
CMediaType AudioType(WORD bitsPerSample = 16, DWORD rate = 1000, WORD tag = WAVE_FORMAT_PCM);
