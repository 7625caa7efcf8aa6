#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace pelr::test
{
/** The components whose handlers posted a value-changed event, in posting order, since the last reset. JUCE on
    Linux has no platform bridge and drops every event, so the test binary is linked to route the framework's
    notifyAccessibilityEvent through a recorder first (see CMakeLists.txt). */
const std::vector<const juce::Component*>& valueChangedEvents();
void clearAccessibilityEvents();

/** Value-changed events posted for one component since the last reset. */
int valueChangedCount (const juce::Component& component);

/** Puts a component on the desktop for the test's lifetime: the framework hands out accessibility handlers only
    to components inside a window. */
struct ScopedOnDesktop
{
    explicit ScopedOnDesktop (juce::Component& c) : component (c)
    {
        component.setTopLeftPosition (0, 0);
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~ScopedOnDesktop() { component.removeFromDesktop(); }

    juce::Component& component;

    JUCE_DECLARE_NON_COPYABLE (ScopedOnDesktop)
};

/** Every handler below a top-level component, depth first, as a screen reader walks the tree. */
inline void collectHandlers (juce::AccessibilityHandler& handler,
                             std::vector<juce::AccessibilityHandler*>& out)
{
    for (auto* child : handler.getChildren())
    {
        out.push_back (child);
        collectHandlers (*child, out);
    }
}
} // namespace pelr::test
