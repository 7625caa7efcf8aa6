#include "ui/AccessibleRegion.h"

#include <cmath>

namespace pelr::ui
{
namespace
{
/** The region's value as a screen reader sees it: read through the Model's callbacks at the moment of asking,
    clamped to the Model's range on the way in. */
class Value : public juce::AccessibilityValueInterface
{
public:
    explicit Value (const AccessibleRegion::Model& m) : model (m) {}
    ~Value() override = default;

    bool isReadOnly() const override { return !model.setValue; }

    double getCurrentValue() const override { return model.value ? model.value() : 0.0; }

    juce::String getCurrentValueAsString() const override
    {
        return model.valueText ? model.valueText() : juce::String();
    }

    void setValue (double newValue) override
    {
        // A number that is not one (a client's NaN, or a text such as "nan 1") has no place to be clamped to.
        if (!model.setValue || std::isnan (newValue))
            return;

        if (newValue < model.minimum)
            newValue = model.minimum;
        else if (newValue > model.maximum)
            newValue = model.maximum;

        model.setValue (newValue);
    }

    void setValueAsString (const juce::String& text) override
    {
        if (!text.containsAnyOf ("0123456789"))
            return;

        // The view writes negative numbers with U+2212, which the number parser does not know as a sign.
        const auto minus = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));
        setValue (text.replace (minus, "-").getDoubleValue());
    }

    AccessibleValueRange getRange() const override
    {
        if (!model.value)
            return {};

        return { { model.minimum, model.maximum }, model.interval };
    }

private:
    const AccessibleRegion::Model& model;
};

/** The framework's handler for one region: role, actions and value from the Model, checked state from isOn. */
class Handler : public juce::AccessibilityHandler
{
public:
    Handler (AccessibleRegion& region, const AccessibleRegion::Model& m)
        : juce::AccessibilityHandler (
              region, m.role, actions (m),
              Interfaces { m.valueText ? std::make_unique<Value> (m) : nullptr, nullptr, nullptr, nullptr }),
          model (m)
    {
    }

    ~Handler() override = default;

    static juce::AccessibilityActions actions (const AccessibleRegion::Model& m)
    {
        juce::AccessibilityActions result;

        if (m.press)
        {
            // A press and a toggle are the same thing on these controls: the Model decides what it means.
            result.addAction (juce::AccessibilityActionType::press, [&m] { m.press(); });
            result.addAction (juce::AccessibilityActionType::toggle, [&m] { m.press(); });
        }

        return result;
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState();

        if (model.isOn)
        {
            state = state.withCheckable();

            if (model.isOn())
                state = state.withChecked();
        }

        return state;
    }

private:
    const AccessibleRegion::Model& model;
};
} // namespace

AccessibleRegion::AccessibleRegion (const juce::String& title, const juce::String& help, Model m)
    : model (std::move (m))
{
    setTitle (title);
    setHelpText (help);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

AccessibleRegion::~AccessibleRegion() = default;

std::unique_ptr<juce::AccessibilityHandler> AccessibleRegion::createAccessibilityHandler()
{
    return std::make_unique<Handler> (*this, model);
}

void AccessibleRegion::notifyValueChanged()
{
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}
} // namespace pelr::ui
