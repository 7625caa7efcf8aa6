/*
 * Maps view controls to processor parameter IDs and carries every edit from the view into the
 * processor. At most one host gesture is open at a time, held in gestureParameter. beginGesture
 * closes any open one first, and endGesture closes it. setParameterWithGesture joins an open
 * gesture or wraps one value in its own. Curve edits go through applyCurve, which marks
 * curveDirty, and flushCurveChange then notifies the host once.
 */
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Returns nullptr for controls backed by no parameter: none, theme, curvePoint and plot. Every
// caller checks for that.
const char* PelloraView::parameterIdFor (Control c) noexcept
{
    switch (c)
    {
        case Control::amount:
            return "amount";
        case Control::restore:
            return "restore";
        case Control::mix:
            return "mix";
        case Control::output:
            return "output";
        case Control::shape:
            return "shape";
        case Control::autoGain:
            return "autoGain";
        case Control::delta:
            return "delta";
        case Control::bypass:
            return "bypass";
        case Control::character:
            return "character";
        case Control::quality:
            return "quality";
        case Control::none:
        case Control::theme:
        case Control::curvePoint:
        case Control::plot:
            break;
    }

    return nullptr;
}

float PelloraView::stepFor (Control c) noexcept
{
    // Output steps by half a decibel; every other control by one percent or one choice.
    return c == Control::output ? 0.5f : 1.0f;
}

juce::RangedAudioParameter* PelloraView::getParameter (Control c) const
{
    const char* id = parameterIdFor (c);
    return id != nullptr ? processor.parameters.getParameter (id) : nullptr;
}

float PelloraView::getParameterValue (Control c) const
{
    const auto* p = getParameter (c);
    // Returns the value in the parameter's real units, such as dB for output, or 0 when there is
    // no parameter.
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

void PelloraView::setParameterValue (Control c, float value)
{
    auto* p = getParameter (c);
    if (p == nullptr)
        return;

    // An out-of-range value snaps to the nearest legal one before being normalised.
    const float normalised = p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (value));

    // The host hears only real changes: a click on the segment already selected sends nothing.
    if (!juce::approximatelyEqual (normalised, p->getValue()))
        p->setValueNotifyingHost (normalised);
}

void PelloraView::beginGesture (Control c)
{
    endGesture();

    gestureParameter = getParameter (c);
    if (gestureParameter != nullptr)
        gestureParameter->beginChangeGesture();
}

void PelloraView::endGesture()
{
    if (gestureParameter != nullptr)
        gestureParameter->endChangeGesture();

    gestureParameter = nullptr;
}

// Outside a drag, this is a one-shot edit: begin, set, end.
void PelloraView::setParameterWithGesture (Control c, float value)
{
    // Inside a drag every value belongs to the drag's gesture.
    if (gestureParameter != nullptr)
    {
        setParameterValue (c, value);
        return;
    }

    gestureParameter = getParameter (c);
    if (gestureParameter != nullptr)
        gestureParameter->beginChangeGesture();

    setParameterValue (c, value);
    endGesture();
}

// Maps the track linearly to 0..100. The track start gives 0, its midpoint 50 and its end 100.
// Positions past either end clamp.
void PelloraView::setShapeFromX (float x)
{
    const float span = pelr::ui::layout::shapeTrackEnd - pelr::ui::layout::shapeTrackStart;
    const float v = (x - pelr::ui::layout::shapeTrackStart) / span * 100.0f;
    setParameterValue (Control::shape, juce::jlimit (0.0f, 100.0f, v));
}

void PelloraView::applyCurve (const ThinningCurve& newCurve)
{
    processor.setCurve (newCurve);
    // Keep exactly what the processor accepted (it clamps); the new version reaches the shown state on the
    // next tick or refresh.
    curve = processor.getCurve();
    curveDirty = true;
}

// Does nothing unless applyCurve has run since the last flush, so repeated calls notify the host
// once per change.
void PelloraView::flushCurveChange()
{
    if (!curveDirty)
        return;

    curveDirty = false;
    processor.updateHostDisplay (
        juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
