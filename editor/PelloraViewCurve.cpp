#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Curve painting: to be written.
void PelloraView::paintCurve (juce::Graphics&) {}
