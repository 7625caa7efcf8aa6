#include "AccessibilityTestSupport.h"

#include "EditorTestDisplay.h"

#include <algorithm>

namespace
{
std::vector<const juce::Component*> events;

// Before the framework opens its own connection to the X server.
const bool xServerPrepared = pelr::test::prepareBareXServer();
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

int valueChangedCount (const juce::Component& component)
{
    return static_cast<int> (std::count (events.begin(), events.end(), &component));
}
} // namespace pelr::test
