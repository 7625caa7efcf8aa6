#pragma once

#include <initializer_list>

#include <dlfcn.h>

namespace pelr::test
{
/** A bare X server (Xvfb with no window manager) has not yet made the window-manager atoms that the
    framework's X11 windows look up without creating (WM_PROTOCOLS among them); the first window would then
    fail with BadAtom. This makes them once, before the framework opens its own connection, and keeps the
    connection open so the server does not reset and forget them. Does nothing without a display. */
inline bool prepareBareXServer()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return false;

    void* display = openDisplay (nullptr);
    if (display == nullptr)
        return false;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE" })
        internAtom (display, name, 0);

    return true;
}
} // namespace pelr::test
