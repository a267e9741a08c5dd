#pragma once
// The property page's child controls: the filter's name and state, the
// adapter's channel, one list row per pin, and the input's stream-enabled
// check box. Laid out from the rectangle the frame gives; only the window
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
        IdFilterLabel = 1011,
        IdStateLabel = 1012,
        IdChannelLabel = 1013,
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
    // Everything a full snapshot holds. The check box follows the input's
    // flag unless keepCheck (a change the user has not applied yet).
    void ShowSnapshot(const FilterSnapshot& snapshot, const CPageTexts& texts, bool keepCheck);

    BOOL StreamEnabledChecked() const;

private:
    HWND Make(LPCWSTR cls, const std::wstring& text, DWORD style, int id, DWORD exStyle = 0);

    HWND m_page = nullptr;
    HFONT m_font = nullptr;
    bool m_channelShown = false;
    int m_width = 0;
    int m_height = 0;
};

} // namespace Velotra::PropertyPage
