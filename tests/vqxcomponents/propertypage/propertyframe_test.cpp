// The platform's property frame on the filters' own page list, as a graph
// editor opens it. Wine's frame returns S_OK whatever it showed, so the test
// looks into the frame for the activated page.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <olectl.h>

#include "pagetestsupport.h"

using Microsoft::WRL::ComPtr;
using namespace PageTest;

namespace
{

class PropertyFrameTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // This thread is the page's window thread: a page that blocks it hangs the test.
    Watchdog m_watchdog{90000, "a property page test"};
};

TEST_F(PropertyFrameTest, TheFrameShowsTheActivatedPageOfEitherFilterAndGivesBackTheFilter)
{
    UserGraph user;
    const struct
    {
        IBaseFilter* filter;
        const wchar_t* name;
    } cases[] = {{user.marker.Get(), L"change detection"}, {user.adapter.Get(), L"adapter"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const ULONG refs = RefCount(c.filter);
        ComPtr<ISpecifyPropertyPages> specify;
        ASSERT_EQ(S_OK, c.filter->QueryInterface(IID_PPV_ARGS(&specify)));
        CAUUID pages{};
        ASSERT_EQ(S_OK, specify->GetPages(&pages));
        specify.Reset();

        const DWORD frameThread = GetCurrentThreadId();
        std::atomic<bool> shown{false}, visible{false}, clear{false};
        std::thread watcher([&] {
            const ULONGLONG deadline = GetTickCount64() + kTestWaitMs;
            while (GetTickCount64() < deadline)
            {
                const FramedPage found = FindFramedPage(frameThread);
                WCHAR name[64] = {};
                if (found.page != nullptr)
                    GetDlgItemTextW(found.page, IdFilterName, name, ARRAYSIZE(name));
                if (wcscmp(name, c.name) == 0)
                {
                    shown = true;
                    visible = IsWindowVisible(found.page) != FALSE;
                    // The check box lies above the frame's buttons, not under them.
                    RECT check{}, ok{};
                    GetWindowRect(GetDlgItem(found.page, IdStreamEnabled), &check);
                    GetWindowRect(GetDlgItem(found.frame, IDOK), &ok);
                    clear = check.bottom <= ok.top && ok.top > 0;
                    PostMessageW(found.frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                    return;
                }
                Sleep(50);
            }
            // An empty frame ignores IDCANCEL: end its loop.
            PostThreadMessageW(frameThread, WM_QUIT, 0, 0);
        });
        IUnknown* object = c.filter;
        const HRESULT hr =
            OleCreatePropertyFrame(nullptr, 0, 0, L"Properties", 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
        watcher.join();
        CoTaskMemFree(pages.pElems);
        EXPECT_EQ(S_OK, hr);
        EXPECT_TRUE(shown) << "the frame showed no activated page";
        EXPECT_TRUE(visible);
        EXPECT_TRUE(clear);
        // The frame's references go as its messages are handled.
        PumpUntil([&] { return RefCount(c.filter) == refs; });
        EXPECT_EQ(refs, RefCount(c.filter));
    }
}

} // namespace
