/*
 * Keeps one Xlib connection for the process. prepare opens it and has the server create the atoms
 * the framework's windows expect. capture reuses the connection, calling prepare first if there is
 * none, reads a window with XGetImage and turns each pixel into opaque 0xAARRGGBB through the
 * image's colour masks.
 */
#include "processor/host/HostDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pelr::host::display
{
namespace
{
::Display* connection = nullptr;

// Installed only around XGetImage: swallowing the error keeps Xlib's default handler from ending
// the process, and XGetImage then returns null.
int ignoreErrors (::Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

bool prepare()
{
    if (connection == nullptr)
        connection = XOpenDisplay (nullptr);

    if (connection == nullptr)
        return false;

    // Passing False for only_if_exists makes the server create each missing atom; the returned
    // atoms are not kept.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE" })
        XInternAtom (connection, name, False);

    XSync (connection, False);
    return true;
}

std::vector<std::uint32_t> capture (unsigned long window, int width, int height)
{
    if ((connection == nullptr && !prepare()) || width <= 0 || height <= 0)
        return {};

    // A window that went away between the request and the reply is an error reply, not a reason to exit.
    XSync (connection, False);
    const auto previous = XSetErrorHandler (ignoreErrors);
    XImage* image = XGetImage (connection, (::Window) window, 0, 0, (unsigned) width, (unsigned) height,
                               AllPlanes, ZPixmap);
    XSync (connection, False);
    XSetErrorHandler (previous);

    if (image == nullptr)
        return {};

    // Scale each channel from its mask's width to 8 bits.
    auto channel = [] (unsigned long pixel, unsigned long mask) -> std::uint32_t
    {
        // Worked example: a 16-bit red mask 0xF800 gives shift 11 and maximum 31, so red bits
        // worth 16 become 16 * 255 / 31 = 131.
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        const unsigned long maximum = mask >> shift;
        return (std::uint32_t) (((pixel & mask) >> shift) * 255u / maximum);
    };

    std::vector<std::uint32_t> pixels ((size_t) width * (size_t) height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned long p = XGetPixel (image, x, y);
            pixels[(size_t) y * (size_t) width + (size_t) x] =
                0xff000000u | (channel (p, image->red_mask) << 16) | (channel (p, image->green_mask) << 8) |
                channel (p, image->blue_mask);
        }

    XDestroyImage (image);
    return pixels;
}
} // namespace pelr::host::display
