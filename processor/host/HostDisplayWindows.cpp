#include "processor/host/HostDisplay.h"

#include <windows.h>

#include <cstdint>

// Windows: the framework's windows need no preparation, and a window's pixels are copied out with GDI.
namespace pelr::host::display
{
bool prepare()
{
    return true;
}

std::vector<std::uint32_t> capture (unsigned long window, int width, int height)
{
    // Window handles carry 32 significant bits, sign-extended on 64-bit Windows.
    const auto hwnd = reinterpret_cast<HWND> (static_cast<std::intptr_t> (static_cast<long> (window)));
    if (!IsWindow (hwnd) || width <= 0 || height <= 0)
        return {};

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    std::vector<std::uint32_t> pixels;
    const HDC source = GetDC (hwnd);
    const HDC memory = CreateCompatibleDC (source);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection (source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

    if (memory != nullptr && bitmap != nullptr && bits != nullptr)
    {
        const auto previous = SelectObject (memory, bitmap);
        if (BitBlt (memory, 0, 0, width, height, source, 0, 0, SRCCOPY))
        {
            GdiFlush();
            const auto* p = static_cast<const std::uint32_t*> (bits);
            pixels.assign (p, p + (size_t) width * (size_t) height);
            for (auto& pixel : pixels)
                pixel |= 0xff000000u; // BGRA in memory is 0xAARRGGBB; the window is opaque
        }
        SelectObject (memory, previous);
    }

    if (bitmap != nullptr)
        DeleteObject (bitmap);
    if (memory != nullptr)
        DeleteDC (memory);
    ReleaseDC (hwnd, source);
    return pixels;
}
} // namespace pelr::host::display
