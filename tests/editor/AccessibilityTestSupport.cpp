#include "AccessibilityTestSupport.h"

#include <algorithm>

#include <dlfcn.h>

namespace
{
std::vector<const juce::Component*> events;
} // namespace

// The mangled name of juce::AccessibilityHandler::notifyAccessibilityEvent (AccessibilityEvent) const; the
// linker's --wrap sends every call from our code here, and __real_ reaches the framework's own.
// clang-format off
#define PELLORA_NOTIFY_SYMBOL _ZNK4juce20AccessibilityHandler24notifyAccessibilityEventENS_18AccessibilityEventE
// clang-format on
#define PELLORA_CONCAT_INNER(a, b) a##b
#define PELLORA_CONCAT(a, b) PELLORA_CONCAT_INNER (a, b)

extern "C" void PELLORA_CONCAT (__real_, PELLORA_NOTIFY_SYMBOL) (const juce::AccessibilityHandler*,
                                                                 juce::AccessibilityEvent);

extern "C" void PELLORA_CONCAT (__wrap_, PELLORA_NOTIFY_SYMBOL) (const juce::AccessibilityHandler* handler,
                                                                 juce::AccessibilityEvent event)
{
    if (event == juce::AccessibilityEvent::valueChanged)
        events.push_back (&handler->getComponent());

    PELLORA_CONCAT (__real_, PELLORA_NOTIFY_SYMBOL) (handler, event);
}

namespace pelr::test
{
const std::vector<const juce::Component*>& valueChangedEvents()
{
    return events;
}

void clearAccessibilityEvents()
{
    events.clear();
}

void tolerateXErrors()
{
    // JUCE loads Xlib at run time, so the handler is set through the same library rather than linked.
    static const bool done = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetHandler> (dlsym (lib, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });

        return true;
    }();
    juce::ignoreUnused (done);
}

int valueChangedCount (const juce::Component& component)
{
    return static_cast<int> (std::count (events.begin(), events.end(), &component));
}
} // namespace pelr::test
