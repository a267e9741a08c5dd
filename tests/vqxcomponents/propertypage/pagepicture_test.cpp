// Not a check: the picture of the page for the README. Disabled in the test
// runs; scripts/property-page-picture.sh runs it with VQX_PAGE_PICTURE naming
// the PNG to write. It opens the real page in the platform's frame on the
// change detection of the running user graph and copies the frame's client
// area (the null display driver draws into it; BitBlt reads it back).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pagepicture.h"
#include "pagetestsupport.h"

using Microsoft::WRL::ComPtr;
using namespace PageTest;

// VQX_PAGE_PICTURE_FILTER=adapter shows the signal adapter's page instead,
// driven as a frame drives it (Wine's frame never calls Apply), with a
// channel written and applied while the graph runs, which it refuses.
void WriteAdapterPage(const char* path, UserGraph& user)
{
    DrivenPage driven;
    ASSERT_EQ(S_OK, driven.SetObject(user.adapter.Get()));
    SetWindowPos(driven.parent, nullptr, 0, 0, 560, 380, SWP_NOZORDER | SWP_SHOWWINDOW);
    ASSERT_EQ(S_OK, driven.Activate());
    ASSERT_TRUE(driven.WaitForText(IdState, L"Running"));
    SetDlgItemTextW(driven.Window(), IdChannel, L"2");
    EXPECT_EQ(VFW_E_WRONG_STATE, driven.page->Apply());
    // The refusal is shown as Apply returns; the page paints it, then is copied.
    ASSERT_FALSE(driven.Text(IdChannelMessage).empty()) << "the refusal is not on the page";
    ASSERT_TRUE(WaitUntilPainted(driven.Window())) << "the page did not paint within " << kTestWaitMs / 1000 << " s";
    EXPECT_TRUE(WritePng(path, CaptureClientArea(driven.Window())));
}

TEST(PagePicture, DISABLED_WritesTheFramedPageOfTheRunningGraph)
{
    const char* path = std::getenv("VQX_PAGE_PICTURE");
    ASSERT_NE(nullptr, path) << "VQX_PAGE_PICTURE names the PNG to write";
    const char* which = std::getenv("VQX_PAGE_PICTURE_FILTER");
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    if (which != nullptr && std::string(which) == "adapter")
    {
        {
            UserGraph user;
            ASSERT_TRUE(OnWorker([&] { EXPECT_TRUE(SUCCEEDED(user.graph.control->Run())); }));
            WriteAdapterPage(path, user);
            ASSERT_TRUE(OnWorker([&] { user.graph.control->Stop(); }));
        }
        CoUninitialize();
        return;
    }
    {
        UserGraph user;
        ASSERT_TRUE(OnWorker([&] { EXPECT_TRUE(SUCCEEDED(user.graph.control->Run())); }));
        // The page shows its first full reading (Running, the pins, the
        // columns fitted to them) in one step: the frame paints it.
        const Picture picture = FramedPagePicture(user.marker.Get(), L"change detection Properties", [](HWND page) {
            WCHAR state[64] = {};
            return GetDlgItemTextW(page, IdState, state, ARRAYSIZE(state)) != 0 && wcscmp(state, L"Running") == 0;
        });
        ASSERT_FALSE(picture.pixels.empty())
            << "the frame showed no running page, painted, within " << kTestWaitMs / 1000 << " s";
        EXPECT_TRUE(WritePng(path, picture));
        ASSERT_TRUE(OnWorker([&] { user.graph.control->Stop(); }));
    }
    CoUninitialize();
}
