#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Control painting and tooltip: to be written.
void PelloraView::paintHeader (juce::Graphics&) {}
void PelloraView::paintSwitch (juce::Graphics&, const pelr::ui::layout::Switch&, Control, int) {}
void PelloraView::paintPill (juce::Graphics&, const juce::Rectangle<float>&, Control, const juce::String&, bool, juce::Colour, juce::Colour, const juce::Font&) {}
void PelloraView::paintBypass (juce::Graphics&) {}
void PelloraView::paintAmount (juce::Graphics&) {}
void PelloraView::paintKnob (juce::Graphics&, Control, const juce::String&, float) {}
void PelloraView::paintShape (juce::Graphics&) {}
void PelloraView::paintCredit (juce::Graphics&) {}
void PelloraView::paintLegend (juce::Graphics&) {}
void PelloraView::paintTooltip (juce::Graphics&) {}
