#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// View painting and analyser display: to be written.
void PelloraView::paint (juce::Graphics&) {}
void PelloraView::paintGrid (juce::Graphics&) {}
void PelloraView::paintComb (juce::Graphics&) {}
