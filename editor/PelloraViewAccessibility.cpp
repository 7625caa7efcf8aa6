#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Accessibility: to be written.
void PelloraView::buildAccessibility() {}
void PelloraView::updateAccessibility() {}
pelr::ui::AccessibleRegion* PelloraView::addRegion (juce::Component&, juce::Rectangle<float>, const juce::String&, const juce::String&, pelr::ui::AccessibleRegion::Model) { return nullptr; }
void PelloraView::addSliderRegion (Control, juce::Rectangle<float>, const char*) {}
void PelloraView::addToggleRegion (Control, juce::Rectangle<float>, const char*) {}
void PelloraView::addSwitchRegion (Control, const pelr::ui::layout::Switch&, const char*, const char*, std::function<int()>, std::function<void (int)>) {}
