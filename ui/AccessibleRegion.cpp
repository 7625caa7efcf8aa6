#include "ui/AccessibleRegion.h"

// Accessible regions: to be written.
namespace pelr::ui
{
AccessibleRegion::AccessibleRegion (const juce::String& title, const juce::String& help, Model m) : model (std::move (m)) { setTitle (title); setHelpText (help); }
AccessibleRegion::~AccessibleRegion() = default;
std::unique_ptr<juce::AccessibilityHandler> AccessibleRegion::createAccessibilityHandler() { return std::make_unique<juce::AccessibilityHandler> (*this, model.role); }
void AccessibleRegion::notifyValueChanged() {}
} // namespace pelr::ui
