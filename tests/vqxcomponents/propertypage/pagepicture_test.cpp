// Not a check: the picture of the page for the README. Disabled in the test
// runs; scripts/property-page-picture.sh runs it with VQX_PAGE_PICTURE naming
// the PNG to write. It opens the real page in the platform's frame on the
// change detection of the running user graph and copies the frame's client
// area (the null display driver draws into it; BitBlt reads it back).

#include <gtest/gtest.h>

#include <string>

#include <olectl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pagetestsupport.h"

using Microsoft::WRL::ComPtr;
using namespace PageTest;

namespace
{

std::uint32_t Crc(const std::uint8_t* data, size_t size, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    PutBig(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBig(png, Crc(body.data(), body.size()));
}

// An RGB PNG of top-down 32-bit BGRX pixels, in stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> EncodePng(const std::vector<std::uint32_t>& pixels, int width, int height)
{
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y)
    {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
        }
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;)
    {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        if (last)
            break;
    }
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw)
    {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig(z, (b << 16) | a);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBig(header, static_cast<std::uint32_t>(width));
    PutBig(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

// The window's client area as top-down BGRX pixels.
std::vector<std::uint32_t> Capture(HWND window, int& width, int& height)
{
    RECT client{};
    GetClientRect(window, &client);
    width = client.right;
    height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC screen = GetDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> pixels(p, p + static_cast<size_t>(width) * height);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return pixels;
}

} // namespace

void WritePng(const char* path, const std::vector<std::uint32_t>& pixels, int width, int height)
{
    const std::vector<std::uint8_t> png = EncodePng(pixels, width, height);
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(png.size(), std::fwrite(png.data(), 1, png.size(), file));
    std::fclose(file);
}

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
    int width = 0, height = 0;
    const std::vector<std::uint32_t> pixels = Capture(driven.Window(), width, height);
    WritePng(path, pixels, width, height);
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
        ComPtr<ISpecifyPropertyPages> specify;
        ASSERT_EQ(S_OK, user.marker.As(&specify));
        CAUUID pages{};
        ASSERT_EQ(S_OK, specify->GetPages(&pages));

        const DWORD frameThread = GetCurrentThreadId();
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        bool painted = false;
        std::thread watcher([&] {
            for (const ULONGLONG deadline = GetTickCount64() + kTestWaitMs; GetTickCount64() < deadline; Sleep(50))
            {
                const FramedPage found = FindFramedPage(frameThread);
                WCHAR state[64] = {};
                if (found.page == nullptr || GetDlgItemTextW(found.page, IdState, state, ARRAYSIZE(state)) == 0 ||
                    wcscmp(state, L"Running") != 0)
                    continue;
                // The page shows its first full reading (Running, the pins, the
                // columns fitted to them) in one step: the frame paints it.
                painted = WaitUntilPainted(found.frame);
                if (painted)
                    pixels = Capture(found.frame, width, height);
                PostMessageW(found.frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                return;
            }
            PostThreadMessageW(frameThread, WM_QUIT, 0, 0);
        });
        IUnknown* object = user.marker.Get();
        EXPECT_EQ(S_OK, OleCreatePropertyFrame(nullptr, 0, 0, L"change detection Properties", 1, &object, pages.cElems,
                                               pages.pElems, 0, 0, nullptr));
        watcher.join();
        CoTaskMemFree(pages.pElems);
        ASSERT_FALSE(pixels.empty()) << (painted ? "the frame's picture is empty"
                                                 : "the frame showed no running page, painted, within " +
                                                       std::to_string(kTestWaitMs / 1000) + " s");
        WritePng(path, pixels, width, height);
        ASSERT_TRUE(OnWorker([&] { user.graph.control->Stop(); }));
    }
    CoUninitialize();
}
