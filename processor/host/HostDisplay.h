#pragma once

#include <cstdint>
#include <vector>

/** The few X11 calls the host program makes itself, kept apart from the framework's headers (Xlib's macros
    clash with them). On Windows, HostDisplayWindows.cpp does the same with GDI. */
namespace pelr::host::display
{
/** A bare X server (Xvfb with no window manager) has not made the window-manager atoms that the framework's
    windows look up without creating (WM_PROTOCOLS among them), and the first window would fail with BadAtom.
    Makes them, and keeps this connection open so that the server does not reset and forget them. Call before
    the framework opens its own connection. False when there is no display. */
bool prepare();

/** The pixels of a window and everything drawn in it, as 0xAARRGGBB rows from the top left, opaque.
    Empty when the window cannot be read. */
std::vector<std::uint32_t> capture (unsigned long window, int width, int height);
} // namespace pelr::host::display
