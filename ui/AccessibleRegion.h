#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pelr::ui
{
/** An invisible child component that stands in the accessibility tree for one drawn control, or a group of
    them. It paints nothing, takes no clicks and never takes keyboard focus; its Model's callbacks read and
    change the control. */
class AccessibleRegion : public juce::Component
{
public:
    /** What a region offers: an empty callback means the control lacks that property. */
    struct Model
    {
        juce::AccessibilityRole role = juce::AccessibilityRole::unspecified;
        std::function<juce::String()> valueText;
        std::function<double()> value;
        std::function<void (double)> setValue;
        double minimum = 0.0;
        double maximum = 1.0;
        double interval = 0.0;
        std::function<bool()> isOn;
        std::function<void()> press;
    };

    AccessibleRegion (const juce::String& title, const juce::String& help, Model model);
    ~AccessibleRegion() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Posts a value-changed event when the region has a handler. */
    void notifyValueChanged();

    Model model;

private:
    JUCE_DECLARE_NON_COPYABLE (AccessibleRegion)
};
} // namespace pelr::ui
