#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Texts: to be written.
juce::String percentText (float) { return {}; }
juce::String PelloraView::helpText (Hit) { return {}; }
juce::String PelloraView::stateLineText() const { return {}; }
juce::String PelloraView::pointReadoutText (int) const { return {}; }
juce::String PelloraView::valueText (Control) const { return {}; }
juce::StringArray PelloraView::wrapText (const juce::String&) { return {}; }
juce::String PelloraView::frequencyText (double) { return {}; }
juce::String PelloraView::decibelText (float) { return {}; }
