#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Mouse and wheel: to be written.
void PelloraView::mouseMove (const juce::MouseEvent&) {}
void PelloraView::mouseExit (const juce::MouseEvent&) {}
void PelloraView::mouseDown (const juce::MouseEvent&) {}
void PelloraView::mouseDrag (const juce::MouseEvent&) {}
void PelloraView::mouseUp (const juce::MouseEvent&) {}
void PelloraView::mouseDoubleClick (const juce::MouseEvent&) {}
void PelloraView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
void PelloraView::setHover (Hit, juce::Point<float>) {}
void PelloraView::updateCursor() {}
void PelloraView::showNote (const juce::String&) {}
