#pragma once
// Finding a property page inside the platform's property frame from another
// thread: the frame window of a thread that holds a child window of the
// page's class, and that child. Header only, for the tests and the package
// test's program alike.

#include <windows.h>

#include <cwchar>

struct FramedPage
{
    HWND frame = nullptr;
    HWND page = nullptr;
};

namespace FramedPageSearch
{
struct State
{
    const wchar_t* pageClass;
    FramedPage found;
};

inline BOOL CALLBACK InFrame(HWND window, LPARAM lParam)
{
    auto* state = reinterpret_cast<State*>(lParam);
    WCHAR cls[64] = {};
    GetClassNameW(window, cls, ARRAYSIZE(cls));
    if (std::wcscmp(cls, state->pageClass) != 0)
        return TRUE;
    state->found.page = window;
    return FALSE;
}

inline BOOL CALLBACK Frame(HWND window, LPARAM lParam)
{
    auto* state = reinterpret_cast<State*>(lParam);
    EnumChildWindows(window, InFrame, lParam);
    if (state->found.page == nullptr)
        return TRUE;
    state->found.frame = window;
    return FALSE;
}
} // namespace FramedPageSearch

// Both NULL when the thread shows no such page.
inline FramedPage FindFramedPage(DWORD threadId, const wchar_t* pageClass)
{
    FramedPageSearch::State state{pageClass, {}};
    EnumThreadWindows(threadId, FramedPageSearch::Frame, reinterpret_cast<LPARAM>(&state));
    return state.found;
}
