#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

#include <cmath>

namespace
{
constexpr juce::uint32 tooltipDelayMs = 600;
constexpr juce::uint32 noteDurationMs = 2000;

// A knob's whole range over this many screen pixels; five times finer with Shift.
constexpr float dragPixels = 240.0f;
constexpr float fineDragPixels = 1200.0f;

// The deltaY of one wheel notch, for wheels and touch pads that report smooth deltas.
constexpr float smoothDeltaPerNotch = 0.234375f;

constexpr double minimumWidth = 0.3;
constexpr double maximumWidth = 4.0;
} // namespace

/** The event's position on the screen. Knob drags are measured there, so that a drag covers the same range
    whatever the window's scale. */
static juce::Point<float> screenPosition (const juce::MouseEvent& e)
{
    if (e.eventComponent == nullptr)
        return e.position;

    return e.eventComponent->localPointToGlobal (e.position);
}

//==============================================================================
void PelloraView::setHover (Hit h, juce::Point<float> position)
{
    // A shown tooltip stays where it was placed until the hover changes.
    if (tooltipTarget.control == Control::none)
        lastPointer = position;

    if (h == hover)
        return;

    hover = h;
    tooltipTarget = {};
    lastPointer = position;
    wheelRemainder = 0.0f;
    tooltipDueMs = (h.control != Control::none && pressed.control == Control::none)
                       ? juce::Time::getMillisecondCounter() + tooltipDelayMs
                       : 0;
    updateCursor();
    repaint();
}

void PelloraView::updateCursor()
{
    const auto c = pressed.control != Control::none ? pressed.control : hover.control;

    switch (c)
    {
        case Control::amount:
        case Control::restore:
        case Control::mix:
        case Control::output:
            setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
            break;
        case Control::shape:
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            break;
        case Control::autoGain:
        case Control::delta:
        case Control::bypass:
        case Control::character:
        case Control::quality:
        case Control::theme:
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            break;
        case Control::curvePoint:
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            break;
        case Control::plot:
            // The crosshair promises a new point; with six there is no room for one.
            setMouseCursor (curve.numPoints < ThinningCurve::maxPoints ? juce::MouseCursor::CrosshairCursor
                                                                       : juce::MouseCursor::NormalCursor);
            break;
        case Control::none:
        default:
            setMouseCursor (juce::MouseCursor());
            break;
    }
}

void PelloraView::showNote (const juce::String& text)
{
    note = text;
    noteExpiryMs = juce::Time::getMillisecondCounter() + noteDurationMs;
}

//==============================================================================
void PelloraView::mouseMove (const juce::MouseEvent& e)
{
    setHover (controlAt (e.position), e.position);
}

void PelloraView::mouseExit (const juce::MouseEvent& e)
{
    // Leaving disarms the wheel, so that it scrolls the host again until the next click here.
    clickedSinceEnter = false;

    // A drag goes on outside the view; the release tidies up.
    if (pressed.control != Control::none)
        return;

    setHover ({}, e.position);
}

void PelloraView::mouseDown (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown())
        return;

    clickedSinceEnter = true;
    tooltipDueMs = 0;
    tooltipTarget = {};

    const auto h = controlAt (e.position);
    const auto c = h.control;

    switch (c)
    {
        case Control::amount:
        case Control::restore:
        case Control::mix:
        case Control::output:
            pressed = h;
            beginGesture (c);
            dragValue = getParameterValue (c);
            dragLastScreenY = screenPosition (e).y;
            break;
        case Control::shape:
            pressed = h;
            beginGesture (c);
            setShapeFromX (e.position.x);
            break;
        case Control::character:
        case Control::quality:
            setParameterWithGesture (c, (float) h.index);
            break;
        case Control::autoGain:
        case Control::delta:
        case Control::bypass:
            setParameterWithGesture (c, getParameterValue (c) >= 0.5f ? 0.0f : 1.0f);
            break;
        case Control::theme:
            processor.setDarkTheme (h.index == 1);
            break;
        case Control::curvePoint:
            selectedPoint = h.index;
            pressed = h;
            break;
        case Control::plot:
            selectedPoint = -1;
            break;
        case Control::none:
        default:
            break;
    }

    updateCursor();
    refresh();
}

void PelloraView::mouseDrag (const juce::MouseEvent& e)
{
    if (pressed.control == Control::none)
        return;

    const auto c = pressed.control;

    if (isKnob (c))
    {
        if (auto* p = getParameter (c))
        {
            // Incremental: each event moves the value by its own distance and the clamped value is carried,
            // so after overshooting an end the knob answers the way back at once.
            const auto& range = p->getNormalisableRange();
            const float y = screenPosition (e).y;
            const float pixels = e.mods.isShiftDown() ? fineDragPixels : dragPixels;
            const float change = (dragLastScreenY - y) / pixels * (range.end - range.start);
            const double v =
                juce::jlimit ((double) range.start, (double) range.end, dragValue + (double) change);

            dragValue = v;
            dragLastScreenY = y;
            setParameterValue (c, (float) v);
        }
    }
    else if (c == Control::shape)
    {
        setShapeFromX (e.position.x);
    }
    else if (c == Control::curvePoint && pressed.index < curve.numPoints)
    {
        auto moved = curve;
        auto& point = moved.points[(size_t) pressed.index];
        point.freq = pelr::ui::layout::frequencyForX (e.position.x);
        point.amount = pelr::ui::layout::amountForY (e.position.y);
        applyCurve (moved);
    }

    refresh();
}

void PelloraView::mouseUp (const juce::MouseEvent& e)
{
    endGesture();
    flushCurveChange();

    if (pressed.control != Control::none)
    {
        pressed = {};
        setHover (controlAt (e.position), e.position);
        updateCursor();
    }

    refresh();
}

void PelloraView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The framework calls this after every click from the second on; acting on the even ones makes a triple
    // click reset once and a quadruple click twice.
    if (e.getNumberOfClicks() % 2 != 0)
        return;

    const auto h = controlAt (e.position);
    const auto c = h.control;

    if (isKnob (c) || c == Control::shape)
    {
        if (auto* p = getParameter (c))
            setParameterWithGesture (c, p->convertFrom0to1 (p->getDefaultValue()));
    }
    else if (c == Control::curvePoint)
    {
        auto fewer = curve;
        for (int i = h.index; i + 1 < fewer.numPoints; ++i)
            fewer.points[(size_t) i] = fewer.points[(size_t) i + 1];
        fewer.numPoints = juce::jmax (0, fewer.numPoints - 1);

        selectedPoint = -1;
        hover = {};
        tooltipTarget = {};
        tooltipDueMs = 0;
        applyCurve (fewer);
        flushCurveChange();
    }
    else if (c == Control::plot)
    {
        if (curve.numPoints >= ThinningCurve::maxPoints)
        {
            showNote ("Six points is the most");
        }
        else
        {
            auto more = curve;
            auto& point = more.points[(size_t) more.numPoints];
            point.freq = pelr::ui::layout::frequencyForX (e.position.x);
            point.amount = pelr::ui::layout::amountForY (e.position.y);
            point.width = 1.0;
            ++more.numPoints;

            applyCurve (more);
            flushCurveChange();

            // The new point is under the pointer: hover and select it, without a tooltip covering it.
            const int n = curve.numPoints;
            hover = { Control::curvePoint, n - 1 };
            selectedPoint = n - 1;
            tooltipTarget = {};
            tooltipDueMs = 0;
        }
    }
    else
    {
        return;
    }

    updateCursor();
    refresh();
}

void PelloraView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel is the view's only after a click in it; until then it scrolls whatever the host scrolls.
    const auto h = clickedSinceEnter ? controlAt (e.position) : Hit {};

    if (!(isKnob (h.control) || h.control == Control::curvePoint) ||
        juce::approximatelyEqual (wheel.deltaY, 0.0f))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    int notches = 0;

    if (wheel.isSmooth)
    {
        // Touch pads send many small deltas: whole notches are taken, the rest waits for the next event.
        const float f = wheel.deltaY / smoothDeltaPerNotch + wheelRemainder;
        notches = (int) f;
        wheelRemainder = f - (float) notches;
    }
    else
    {
        notches = wheel.deltaY > 0.0f ? 1 : -1;
    }

    if (notches == 0)
        return;

    if (h.control == Control::curvePoint)
    {
        auto widened = curve;
        auto& point = widened.points[(size_t) h.index];
        point.width = juce::jlimit (minimumWidth, maximumWidth,
                                    std::round ((point.width + 0.1 * notches) * 10.0) / 10.0);
        applyCurve (widened);
        flushCurveChange();
    }
    else if (auto* p = getParameter (h.control))
    {
        // Steps land on the step grid, so an off-grid value first snaps to it.
        const auto& range = p->getNormalisableRange();
        const float step = stepFor (h.control);
        const float v = getParameterValue (h.control);
        const float stepped = std::round ((v + (float) notches * step) / step) * step;
        setParameterWithGesture (h.control, juce::jlimit (range.start, range.end, stepped));
    }

    tooltipTarget = {};
    tooltipDueMs = 0;
    refresh();
}
