/*
 * Turns a window into a PNG file without an image library. CaptureClientArea copies the pixels
 * into memory, and WritePng encodes them with EncodePng and stores the bytes. FramedPagePicture
 * gets its window from a modal property frame: the calling thread is held inside the frame's
 * message loop, so a second thread finds the page, takes the picture and closes the frame. The
 * picture is read only after that thread has been joined.
 */
#include "pagepicture.h"

#include <cstdio>
#include <string>
#include <thread>

#include <olectl.h>

#include "pagetestsupport.h"

namespace PageTest
{
namespace
{
std::uint32_t Crc(const std::uint8_t* data, size_t size, std::uint32_t crc = 0)
{
    // Inverting on entry and exit lets a result be passed back in as crc to continue over more
    // data. In the bit loop, 0 - (crc & 1) is all ones when the low bit is set and zero otherwise,
    // so the polynomial is applied without a branch.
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
    // The length counts the data alone, while the checksum covers the type and the data.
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
    // The at == 0 case lets empty input through once, so that a final block is still written.
    for (size_t at = 0; at < raw.size() || at == 0;)
    {
        // A stored block holds its length in 16 bits, hence the limit: 70000 bytes become blocks
        // of 65535 and 4465, and only the second is marked last. The length is followed by its
        // complement, low byte first, so 7 is written as 07 00 F8 FF.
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
    // Adler-32 of the unpacked bytes, which ends the zlib stream: a single byte 5 gives a = 6 and
    // b = 6, stored as 00 06 00 06.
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

} // namespace

Picture CaptureClientArea(HWND window)
{
    Picture picture;
    RECT client{};
    GetClientRect(window, &client);
    picture.width = client.right;
    picture.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes the rows run top-down, the order EncodePng reads them in.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC screen = GetDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
    // GDI may batch the copy; it has to be finished before the bits are read directly.
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    picture.pixels.assign(p, p + static_cast<size_t>(picture.width) * picture.height);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return picture;
}

bool WritePng(const char* path, const Picture& picture)
{
    const std::vector<std::uint8_t> png = EncodePng(picture.pixels, picture.width, picture.height);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first so that the file is closed even after a short write, and its result
    // counts because buffered data may fail only then.
    return std::fclose(file) == 0 && written;
}

Picture FramedPagePicture(IUnknown* object, const wchar_t* caption, const std::function<bool(HWND)>& ready)
{
    Microsoft::WRL::ComPtr<ISpecifyPropertyPages> specify;
    CAUUID pages{};
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&specify))) || FAILED(specify->GetPages(&pages)))
        return {};
    const DWORD frameThread = GetCurrentThreadId();
    Picture picture;
    // ready runs on this thread, not on the one that owns the page. If the frame does not finish
    // painting, it is still closed and the picture stays empty.
    std::thread watcher([&] {
        for (const ULONGLONG deadline = GetTickCount64() + kTestWaitMs; GetTickCount64() < deadline; Sleep(50))
        {
            const FramedPage found = FindFramedPage(frameThread);
            if (found.page == nullptr || !ready(found.page))
                continue;
            if (WaitUntilPainted(found.frame))
                picture = CaptureClientArea(found.frame);
            PostMessageW(found.frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        PostThreadMessageW(frameThread, WM_QUIT, 0, 0);
    });
    OleCreatePropertyFrame(nullptr, 0, 0, caption, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
    watcher.join();
    CoTaskMemFree(pages.pElems);
    return picture;
}
} // namespace PageTest
