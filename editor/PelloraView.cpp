#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

namespace
{
constexpr int timerIntervalMs = 16;

/** The longest time step the analyser's ballistics take at once: after a stall the display moves on smoothly
    instead of jumping. */
constexpr double maxTickSeconds = 0.1;

/** The analyser frame grown by 2 units on every side (its outline and the curve's stroke reach past it). */
const juce::Rectangle<int> analyserRepaintArea { 22, 70, 636, 372 };
} // namespace

bool PelloraView::Snapshot::operator== (const Snapshot& o) const noexcept
{
    return amount == o.amount && shape == o.shape && restore == o.restore && mix == o.mix &&
           output == o.output && autoGain == o.autoGain && delta == o.delta && bypass == o.bypass &&
           character == o.character && quality == o.quality && darkTheme == o.darkTheme &&
           latencyMs == o.latencyMs && curveVersion == o.curveVersion;
}

PelloraView::PelloraView (PelloraProcessor& p)
    : processor (p), theme (pelr::ui::Theme::getShared()),
      lastTickMs (juce::Time::getMillisecondCounterHiRes())
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setOpaque (true);
    setSize (960, 600);
    setTitle ("Pellora");

    shown = takeSnapshot();
    refreshCurve();
    buildAccessibility();

    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (timerIntervalMs);
}

PelloraView::~PelloraView()
{
    stopTimer();
    // A drag cut short by the window closing still ends its host gesture. A curve edit left unreported is not
    // reported here: every edit reports itself when it ends.
    endGesture();
}

PelloraView::Snapshot PelloraView::takeSnapshot() const
{
    Snapshot s;
    s.amount = getParameterValue (Control::amount);
    s.shape = getParameterValue (Control::shape);
    s.restore = getParameterValue (Control::restore);
    s.mix = getParameterValue (Control::mix);
    s.output = getParameterValue (Control::output);
    s.autoGain = getParameterValue (Control::autoGain) >= 0.5f;
    s.delta = getParameterValue (Control::delta) >= 0.5f;
    s.bypass = getParameterValue (Control::bypass) >= 0.5f;
    s.character = juce::roundToInt (getParameterValue (Control::character));
    s.quality = juce::roundToInt (getParameterValue (Control::quality));
    s.darkTheme = processor.darkTheme.load();
    s.curveVersion = processor.curveVersion.load();
    s.latencyMs = s.quality == 1 ? juce::roundToInt (processor.getLatencyMs()) : 0;
    return s;
}

void PelloraView::refreshCurve()
{
    curve = processor.getCurve();

    // Whatever pointed at a point that is gone lets go of it.
    const int n = curve.numPoints;
    if (selectedPoint >= n)
        selectedPoint = -1;

    for (auto* h : { &hover, &pressed, &tooltipTarget })
        if (h->control == Control::curvePoint && h->index >= n)
            *h = {};

    // In HQ the painter draws the exact curve itself; the Live display curve is fetched once per change of the
    // curve or of the mode, and a return to Live always fetches it again.
    if (shown.quality == 0 && (shown.curveVersion != lastCurveVersion || shown.quality != lastQuality))
        processor.getDisplayCurve (displayCurve.values.data());

    lastCurveVersion = shown.curveVersion;
    lastQuality = shown.quality;
}

void PelloraView::refresh()
{
    shown = takeSnapshot();
    refreshCurve();
    updateAccessibility();
    repaint();
}

void PelloraView::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double dt = juce::jlimit (0.0, maxTickSeconds, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    // Repaint the analyser while it shows a signal and once more after, so the last frame decays to silence.
    const bool hasSignal = processor.analyser.update (dt);
    if (hasSignal || analyserHadSignal)
        repaint (analyserRepaintArea);
    analyserHadSignal = hasSignal;

    const juce::uint32 ms = juce::Time::getMillisecondCounter();

    if (tooltipDueMs != 0 && ms >= tooltipDueMs)
    {
        tooltipDueMs = 0;

        // Not while a control is held: the tooltip waits for the next change of hover instead.
        if (hover.control != Control::none && pressed.control == Control::none)
        {
            tooltipTarget = hover;
            repaint();
        }
    }

    if (noteExpiryMs != 0 && ms >= noteExpiryMs)
    {
        noteExpiryMs = 0;
        note.clear();
        repaint (analyserRepaintArea);
    }

    // Host automation, a restored state and the view's own edits all arrive here.
    const Snapshot fresh = takeSnapshot();
    if (fresh != shown)
    {
        shown = fresh;
        refreshCurve();
        updateAccessibility();
        repaint();
    }
}
