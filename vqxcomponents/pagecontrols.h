#pragma once
// The property page's child controls: the filter's name and state, the
// adapter's channel (editable, with the reason beside it when a change was
// refused), one list row per pin, and the input's stream-enabled check box. Laid out from the rectangle the frame gives; only the window
// thread touches them, and nothing here calls into a filter.

#include <windows.h>

#include "pagesnapshot.h"
#include "pagetexts.h"

namespace Velotra::PropertyPage
{

class CPageControls
{
public:
    // Control ids and list columns (the tests read the controls by them).
    enum ControlId : int
    {
        IdFilterName = 1001,
        IdState = 1002,
        IdChannel = 1003,
        IdPins = 1004,
        IdStreamEnabled = 1005,
        IdChannelMessage = 1006,
        IdDevice = 1007,
        IdFilterLabel = 1011,
        IdStateLabel = 1012,
        IdChannelLabel = 1013,
        IdDeviceLabel = 1014,
    };
    enum Column
    {
        ColumnPin,
        ColumnDirection,
        ColumnPeer,
        ColumnType,
        ColumnStream,
        ColumnDemand,
        ColumnDescription,
        ColumnCount,
    };

    // Creates the controls in page; false when one could not be made.
    bool Create(HWND page, const CPageTexts& texts);
    // Fits the controls into the page's client area.
    void Layout(int width, int height);

    void ShowState(const std::wstring& text);
    // Everything a full snapshot holds. The check box and the channel follow
    // the filter unless kept (a change the user has not applied yet).
    struct Kept
    {
        bool check = false;
        bool channel = false;
    };
    void ShowSnapshot(const FilterSnapshot& snapshot, const CPageTexts& texts, Kept kept);

    BOOL StreamEnabledChecked() const;
    // The channel as the user wrote it; whether it differs from the one shown last.
    std::wstring ChannelText() const;
    bool ChannelEdited() const;
    // Why the channel was not set; empty clears it.
    void ShowChannelMessage(const std::wstring& text);

private:
    HWND Make(LPCWSTR cls, const std::wstring& text, DWORD style, int id, DWORD exStyle = 0);

    HWND m_page = nullptr;
    HFONT m_font = nullptr;
    bool m_channelShown = false;
    bool m_deviceShown = false;  // the capture source's device row
    std::wstring m_shownChannel; // the filter's channel as last shown
    int m_width = 0;
    int m_height = 0;
};

} // namespace Velotra::PropertyPage
