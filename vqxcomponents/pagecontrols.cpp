/*
 * Builds the page's child windows, places them, and writes a filter snapshot into them as text.
 * Create must run first, since the other methods find each control by its id under the page window
 * it stores. ShowSnapshot gets its words from CPageTexts, touches only texts that differ, and
 * calls Layout again with the last stored size when the channel or device row appears or goes.
 * What the user enters is read straight back from the controls, and an edited channel is
 * recognised by comparing it with the text last taken from the filter.
 */
#include "pagecontrols.h"

#include <commctrl.h>

#include <algorithm>

#include "pagestrings.h"
#include "text/velotext.h"

namespace Velotra::PropertyPage
{
namespace
{

// Sizes in pixels; the value fields start at x = 8 + 70 = 78.
constexpr int kMargin = 8;
constexpr int kRowHeight = 22;
constexpr int kLabelWidth = 70;
constexpr int kChannelWidth = 50;

using Column = CPageControls::Column;
constexpr int ColumnCount = CPageControls::ColumnCount;

// Indexed by Column, so the order here must follow that enum, as must the cells array in
// ShowSnapshot; otherwise titles and values part ways.
const UINT kColumnTitles[ColumnCount] = {IDS_COLUMN_PIN,        IDS_COLUMN_DIRECTION, IDS_COLUMN_PEER,
                                         IDS_COLUMN_TYPE,       IDS_COLUMN_STREAM,    IDS_COLUMN_DEMAND,
                                         IDS_COLUMN_DESCRIPTION};

void SetText(HWND control, const std::wstring& text)
{
    // Unchanged texts are not set again: no flicker from the poll.
    WCHAR current[512] = {};
    GetWindowTextW(control, current, ARRAYSIZE(current));
    if (text != current)
        SetWindowTextW(control, text.c_str());
}

// True when the cell changed.
bool SetCell(HWND list, int row, int column, const std::wstring& text)
{
    // Holds 511 characters and the terminator; a longer text never equals its shortened copy and
    // counts as changed.
    WCHAR current[512] = {};
    ListView_GetItemText(list, row, column, current, ARRAYSIZE(current));
    if (text == current)
        return false;
    // The item structure has a non-const text pointer, but setting an item only reads from it.
    ListView_SetItemText(list, row, column, const_cast<LPWSTR>(text.c_str()));
    return true;
}

// Each column as wide as its widest text, header included.
void FitColumns(HWND list, int rows)
{
    // The measured string width covers the text alone; without this extra the list would cut it
    // off. A widest text of 90 pixels gives a column of 104.
    constexpr int padding = 14;
    for (int column = 0; column < ColumnCount; ++column)
    {
        WCHAR text[512] = {};
        LVCOLUMNW header = {};
        header.mask = LVCF_TEXT;
        header.pszText = text;
        header.cchTextMax = ARRAYSIZE(text);
        ListView_GetColumn(list, column, &header);
        // Starting from the header keeps the title readable when there are no rows.
        int width = ListView_GetStringWidth(list, text);
        for (int row = 0; row < rows; ++row)
        {
            ListView_GetItemText(list, row, column, text, ARRAYSIZE(text));
            width = std::max(width, ListView_GetStringWidth(list, text));
        }
        ListView_SetColumnWidth(list, column, width + padding);
    }
}

} // namespace

// Needs m_page and m_font to be set. The 10 by 10 size is only a placeholder until Layout runs;
// for a child window the menu argument carries the control id.
HWND CPageControls::Make(LPCWSTR cls, const std::wstring& text, DWORD style, int id, DWORD exStyle)
{
    const HWND control =
        CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, m_page,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_page, GWLP_HINSTANCE)), nullptr);
    if (control != nullptr)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    return control;
}

bool CPageControls::Create(HWND page, const CPageTexts& texts)
{
    m_page = page;
    // The list view's window class must be registered before Make can create one.
    const INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&classes);
    // The frame's dialog font, so that the page matches its tabs and buttons.
    m_font = reinterpret_cast<HFONT>(SendMessageW(GetParent(page), WM_GETFONT, 0, 0));
    // Either font is borrowed, from the frame or from the system, so this class never deletes it.
    if (m_font == nullptr)
        m_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

    const DWORD label = SS_LEFT | SS_CENTERIMAGE;
    // Read-only values take no focus (the frame focuses the first tab stop).
    const DWORD value = ES_READONLY | ES_AUTOHSCROLL;
    // The chain stops at the first control that fails; those already made stay children of the
    // page and go when it is destroyed. The order of creation is also the tab order: channel,
    // list, check box.
    bool made =
        Make(L"STATIC", texts.Load(IDS_LABEL_FILTER), label, IdFilterLabel) &&
        Make(L"EDIT", L"", value, IdFilterName, WS_EX_CLIENTEDGE) &&
        Make(L"STATIC", texts.Load(IDS_LABEL_STATE), label, IdStateLabel) &&
        Make(L"EDIT", L"", value, IdState, WS_EX_CLIENTEDGE) &&
        Make(L"STATIC", texts.Load(IDS_LABEL_CHANNEL), label, IdChannelLabel) &&
        Make(L"EDIT", L"", ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, IdChannel, WS_EX_CLIENTEDGE) &&
        Make(L"STATIC", L"", label | SS_ENDELLIPSIS, IdChannelMessage) &&
        Make(L"STATIC", texts.Load(IDS_LABEL_DEVICE), label, IdDeviceLabel) &&
        Make(L"EDIT", L"", value, IdDevice, WS_EX_CLIENTEDGE) &&
        Make(WC_LISTVIEWW, L"", LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL | WS_TABSTOP, IdPins, WS_EX_CLIENTEDGE) &&
        Make(L"BUTTON", texts.Load(IDS_CHECK_STREAM_ENABLED), BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED,
             IdStreamEnabled);
    if (!made)
        return false;
    // Hidden to match m_channelShown and m_deviceShown, which start false; ShowSnapshot reveals a
    // row once a snapshot carries its value.
    for (const int id : {IdChannelLabel, IdChannel, IdChannelMessage, IdDeviceLabel, IdDevice})
        ShowWindow(GetDlgItem(page, id), SW_HIDE);
    // The limit applies to what the user types, not to text that ShowSnapshot sets.
    SendDlgItemMessageW(page, IdChannel, EM_LIMITTEXT, 2, 0);

    const HWND list = GetDlgItem(page, IdPins);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    // The width of 60 lasts until ShowSnapshot first finds a change and fits the columns.
    for (int column = 0; column < ColumnCount; ++column)
    {
        const std::wstring title = texts.Load(kColumnTitles[column]);
        LVCOLUMNW lvc = {};
        lvc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        lvc.pszText = const_cast<LPWSTR>(title.c_str());
        lvc.cx = 60;
        lvc.iSubItem = column;
        ListView_InsertColumn(list, column, &lvc);
    }
    return true;
}

// Stacks the rows from the top, pins the check box to the bottom and gives the list the space
// between. With height 300 and only the two fixed rows, top ends at 60 and checkTop is 270, so the
// list runs from 62 to 264.
void CPageControls::Layout(int width, int height)
{
    m_width = width;
    m_height = height;
    const int valueLeft = kMargin + kLabelWidth;
    const int valueWidth = width - valueLeft - kMargin;
    int top = kMargin;
    // Moves top on by 26 for each row placed, so a row that is not shown leaves no gap.
    const auto row = [&](int labelId, int valueId) {
        MoveWindow(GetDlgItem(m_page, labelId), kMargin, top, kLabelWidth, kRowHeight, TRUE);
        MoveWindow(GetDlgItem(m_page, valueId), valueLeft, top, valueWidth, kRowHeight, TRUE);
        top += kRowHeight + 4;
    };
    row(IdFilterLabel, IdFilterName);
    row(IdStateLabel, IdState);
    if (m_channelShown)
    {
        // A short field for the number, the reason for a refusal beside it.
        MoveWindow(GetDlgItem(m_page, IdChannelLabel), kMargin, top, kLabelWidth, kRowHeight, TRUE);
        MoveWindow(GetDlgItem(m_page, IdChannel), valueLeft, top, kChannelWidth, kRowHeight, TRUE);
        // Here 78 + 50 + 8 = 136; at width 400 the message gets 256 pixels, and on a very narrow
        // page the width stops at 0.
        const int messageLeft = valueLeft + kChannelWidth + kMargin;
        MoveWindow(GetDlgItem(m_page, IdChannelMessage), messageLeft, top, std::max(width - messageLeft - kMargin, 0),
                   kRowHeight, TRUE);
        top += kRowHeight + 4;
    }
    if (m_deviceShown)
        row(IdDeviceLabel, IdDevice);
    const int checkTop = height - kMargin - kRowHeight;
    MoveWindow(GetDlgItem(m_page, IdPins), kMargin, top + 2, width - 2 * kMargin, checkTop - top - 8, TRUE);
    MoveWindow(GetDlgItem(m_page, IdStreamEnabled), kMargin, checkTop, width - 2 * kMargin, kRowHeight, TRUE);
}

void CPageControls::ShowState(const std::wstring& text)
{
    SetText(GetDlgItem(m_page, IdState), text);
}

// Expects a full snapshot: one holding only the state would blank the name, empty the list and
// hide both optional rows.
void CPageControls::ShowSnapshot(const FilterSnapshot& snapshot, const CPageTexts& texts, Kept kept)
{
    SetText(GetDlgItem(m_page, IdFilterName), snapshot.name);
    ShowState(texts.State(snapshot.state));

    const bool channel = snapshot.channel.has_value();
    if (channel)
    {
        // Recorded even when the user's edit is kept, so that ChannelEdited compares with the
        // filter's present value. If the user has typed 3 and the filter itself moves to 3, the
        // edit no longer counts as one.
        m_shownChannel = Text::FormatString(L"%lu", *snapshot.channel);
        if (!kept.channel)
            SetText(GetDlgItem(m_page, IdChannel), m_shownChannel);
    }
    if (channel != m_channelShown)
    {
        // Set before Layout, which reads it to decide whether the row takes space.
        m_channelShown = channel;
        for (const int id : {IdChannelLabel, IdChannel, IdChannelMessage})
            ShowWindow(GetDlgItem(m_page, id), channel ? SW_SHOW : SW_HIDE);
        Layout(m_width, m_height);
    }

    const bool device = snapshot.captureDevice.has_value();
    if (device)
        SetText(GetDlgItem(m_page, IdDevice), texts.CaptureDevice(*snapshot.captureDevice));
    if (device != m_deviceShown)
    {
        m_deviceShown = device;
        for (const int id : {IdDeviceLabel, IdDevice})
            ShowWindow(GetDlgItem(m_page, id), device ? SW_SHOW : SW_HIDE);
        Layout(m_width, m_height);
    }

    const HWND list = GetDlgItem(m_page, IdPins);
    const int rows = static_cast<int>(snapshot.pins.size());
    // Rows are rebuilt only when their number differs; otherwise the cells are updated in place,
    // which leaves selection and scroll position alone.
    bool changed = ListView_GetItemCount(list) != rows;
    if (changed)
    {
        ListView_DeleteAllItems(list);
        for (int i = 0; i < rows; ++i)
        {
            LVITEMW item = {};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = const_cast<LPWSTR>(L"");
            ListView_InsertItem(list, &item);
        }
    }
    // The first input pin that answers IVqxPin drives the check box; without one the box is
    // disabled and keeps its last mark.
    const PinFacts* input = nullptr;
    for (int i = 0; i < rows; ++i)
    {
        const PinFacts& pin = snapshot.pins[i];
        if (input == nullptr && pin.direction == PINDIR_INPUT && pin.framework)
            input = &pin;
        const std::wstring cells[ColumnCount] = {
            pin.name,          texts.Direction(pin.direction), texts.Peer(pin), texts.MediaType(pin), texts.Stream(pin),
            texts.Demand(pin), texts.Description(pin)};
        // The |= evaluates SetCell for each cell; a short-circuiting || would stop writing after
        // the first change.
        for (int column = 0; column < ColumnCount; ++column)
            changed |= SetCell(list, i, column, cells[column]);
    }
    // The columns fit their texts again whenever one changed.
    if (changed)
        FitColumns(list, rows);

    const HWND check = GetDlgItem(m_page, IdStreamEnabled);
    EnableWindow(check, input != nullptr);
    // BM_SETCHECK sends no click notification, so this update does not look like the user's own
    // click.
    if (input != nullptr && !kept.check)
        SendMessageW(check, BM_SETCHECK, input->streamEnabled ? BST_CHECKED : BST_UNCHECKED, 0);
}

BOOL CPageControls::StreamEnabledChecked() const
{
    return SendMessageW(GetDlgItem(m_page, IdStreamEnabled), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::wstring CPageControls::ChannelText() const
{
    // Room for the two digits a user can type and for the ten of the largest ULONG.
    WCHAR text[16] = {};
    GetDlgItemTextW(m_page, IdChannel, text, ARRAYSIZE(text));
    return text;
}

bool CPageControls::ChannelEdited() const
{
    // Compared as text, not as a number: "02" against a shown "2" is an edit. A hidden channel row
    // is never edited.
    return m_channelShown && ChannelText() != m_shownChannel;
}

void CPageControls::ShowChannelMessage(const std::wstring& text)
{
    SetText(GetDlgItem(m_page, IdChannelMessage), text);
}

} // namespace Velotra::PropertyPage
