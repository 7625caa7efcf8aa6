#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Parameter and curve bridge: to be written.
const char* PelloraView::parameterIdFor (Control) noexcept { return nullptr; }
float PelloraView::stepFor (Control) noexcept { return 1.0f; }
juce::RangedAudioParameter* PelloraView::getParameter (Control) const { return nullptr; }
float PelloraView::getParameterValue (Control) const { return 0.0f; }
void PelloraView::setParameterValue (Control, float) {}
void PelloraView::beginGesture (Control) {}
void PelloraView::endGesture() {}
void PelloraView::setParameterWithGesture (Control, float) {}
void PelloraView::setShapeFromX (float) {}
void PelloraView::applyCurve (const ThinningCurve&) {}
void PelloraView::flushCurveChange() {}
