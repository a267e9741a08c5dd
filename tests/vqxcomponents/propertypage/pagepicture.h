#pragma once
// Pictures of the page for the docs: a window's client area as pixels, a PNG
// of them, and an object's pages in the platform's property frame, copied
// once the page shows what the picture is for.

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace PageTest
{
struct Picture
{
    std::vector<std::uint32_t> pixels; // top-down BGRX
    int width = 0;
    int height = 0;
};

// The window's client area (the null display driver draws into it; BitBlt
// reads it back).
Picture CaptureClientArea(HWND window);
// Writes the picture as an RGB PNG; false when the file cannot be written.
bool WritePng(const char* path, const Picture& picture);
// Opens the object's pages in the platform's frame on this thread (in a
// single-threaded apartment), waits until ready(page window) holds and the
// frame has painted, copies the frame's client area and closes the frame.
// Empty when that did not happen within the tests' bound.
Picture FramedPagePicture(IUnknown* object, const wchar_t* caption, const std::function<bool(HWND)>& ready);
} // namespace PageTest
