#pragma once
// The property page's window and its three message numbers, and the
// synchronous notifications sent there: state, connection, change. A
// notification goes out only when the window and its message number are both
// set; NULL or 0 switches it off.
//
// No lock: the page sets the fields from its own thread while the filter
// sends (also under the filter lock, from Stop and Pause); SendMessageW runs
// the window's handler before it returns, so a handler on another thread must
// not wait for the filter lock.

#include <windows.h>

class CVeloPropertyPageNotifier
{
public:
    void SetWindow(HWND window) { m_window = window; }
    void SetStateMessage(UINT message) { m_stateMessage = message; }
    void SetConnectionMessage(UINT message) { m_connectionMessage = message; }
    void SetChangeMessage(UINT message) { m_changeMessage = message; }

    // lParam 1 when stopped, else 0.
    void SendState(bool stopped) const { Send(m_stateMessage, stopped ? 1 : 0); }
    // lParam 1 when connected, else 0.
    void SendConnection(BOOL connected) const { Send(m_connectionMessage, connected ? 1 : 0); }
    void SendChange() const { Send(m_changeMessage, 0); }

private:
    void Send(UINT message, LPARAM lParam) const;

    HWND m_window = nullptr;
    UINT m_stateMessage = 0;
    UINT m_connectionMessage = 0;
    UINT m_changeMessage = 0;
};
