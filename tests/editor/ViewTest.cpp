/*
 * Checks what PelloraView takes from its processor when it is built, what takeSnapshot reads, how
 * latency is shown, what closing the view reports to a host, and how views share the theme. Each
 * test builds its own processor and sets parameters by plain value through setPlain, before or
 * after building the view. Private state is read through PelloraViewTestAccess. GestureEnds
 * listens on the processor as a host would, counting gesture ends and notices of non-parameter
 * state changes.
 */
#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <memory>

using Access = PelloraViewTestAccess;
using Control = PelloraView::Control;

namespace
{
void setPlain (PelloraProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** Counts the gesture ends and state notices a host would hear. */
struct GestureEnds : juce::AudioProcessorListener
{
    int ends = 0;
    int stateNotices = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notices flagged nonParameterStateChanged are counted, so parameter-only change
        // notices do not add to stateNotices.
        stateNotices += details.nonParameterStateChanged ? 1 : 0;
    }
};
} // namespace

TEST (View, ConstructionReadsTheProcessor)
{
    PelloraProcessor processor;
    // These values are set before the view exists, so only construction can carry them into shown.
    setPlain (processor, "amount", 45.5f);
    setPlain (processor, "quality", 0.0f);
    processor.darkTheme = true;
    processor.setCurve (pelr::test::curveOf ({ { 500.0, 0.25, 2.0 } }));

    PelloraView view (processor);

    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 960, 600));
    EXPECT_EQ (view.getTitle(), "Pellora");
    EXPECT_FALSE (view.getWantsKeyboardFocus());
    EXPECT_FALSE (view.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (view.isOpaque());
    EXPECT_TRUE (view.isTimerRunning());

    const auto& shown = Access::shown (view);
    EXPECT_EQ (shown.amount, 45.5f);
    EXPECT_EQ (shown.quality, 0);
    EXPECT_TRUE (shown.darkTheme);
    EXPECT_EQ (shown.curveVersion, processor.curveVersion.load());
    EXPECT_EQ (Access::curve (view).numPoints, 1);
    EXPECT_EQ (Access::curve (view).points[0].amount, 0.25);

    // Live: the display curve came with the first reading.
    std::array<float, DisplayCurve::size> expected {};
    processor.getDisplayCurve (expected.data());
    EXPECT_EQ (Access::displayCurve (view).values, expected);
    EXPECT_EQ (Access::lastQuality (view), 0);
    EXPECT_EQ (Access::lastCurveVersion (view), processor.curveVersion.load());

    // The rest starts empty.
    EXPECT_EQ (Access::hover (view), PelloraView::Hit {});
    EXPECT_EQ (Access::selectedPoint (view), -1);
    EXPECT_EQ (Access::gestureParameter (view), nullptr);
    EXPECT_FALSE (Access::curveDirty (view));
    // lastTickMs starts within a second of now, so the first tick's step is short.
    EXPECT_NEAR (Access::lastTickMs (view), juce::Time::getMillisecondCounterHiRes(), 1000.0);
}

TEST (View, SnapshotReadsEveryField)
{
    PelloraProcessor processor;
    PelloraView view (processor);

    // A default Snapshot holds the view's own defaults.
    const PelloraView::Snapshot defaults;
    auto s = view.takeSnapshot();
    // The defaults of the parameters are the view's own defaults, but for the curve's version.
    EXPECT_EQ (s.amount, defaults.amount);
    EXPECT_EQ (s.mix, defaults.mix);
    EXPECT_EQ (s.autoGain, defaults.autoGain);
    EXPECT_EQ (s.quality, defaults.quality);
    // The version is 0 before any setCurve. After one setCurve further down it is 1.
    EXPECT_EQ (s.curveVersion, 0);

    setPlain (processor, "amount", 12.34f);
    setPlain (processor, "shape", 80.0f);
    setPlain (processor, "restore", 40.0f);
    setPlain (processor, "mix", 55.5f);
    setPlain (processor, "output", -12.25f);
    setPlain (processor, "autoGain", 0.0f);
    setPlain (processor, "delta", 1.0f);
    setPlain (processor, "bypass", 1.0f);
    setPlain (processor, "character", 1.0f);
    processor.darkTheme = true;
    processor.setCurve (pelr::test::curveOf ({ { 500.0, 0.25, 2.0 } }));

    s = view.takeSnapshot();
    EXPECT_FLOAT_EQ (s.amount, 12.34f);
    EXPECT_EQ (s.shape, 80.0f);
    EXPECT_EQ (s.restore, 40.0f);
    EXPECT_FLOAT_EQ (s.mix, 55.5f);
    EXPECT_FLOAT_EQ (s.output, -12.25f);
    EXPECT_FALSE (s.autoGain);
    EXPECT_TRUE (s.delta);
    EXPECT_TRUE (s.bypass);
    EXPECT_EQ (s.character, 1);
    EXPECT_TRUE (s.darkTheme);
    EXPECT_EQ (s.curveVersion, 1);
}

TEST (View, LatencyShownInWholeMilliseconds)
{
    // HQ latency: 4096 samples up to 50 kHz, 8192 up to 100 kHz.
    struct Case
    {
        double rate;
        int quality;
        int ms;
    };
    // Worked example: 4096 samples at 44.1 kHz last 92.88 ms, shown as 93. At 48 kHz they last
    // 85.33 ms, shown as 85. At 96 kHz the 8192 samples again last 85.33 ms, so 85. Live shows 0.
    for (const auto c : { Case { 44100.0, 1, 93 }, Case { 48000.0, 1, 85 }, Case { 96000.0, 1, 85 },
                          Case { 44100.0, 0, 0 } })
    {
        SCOPED_TRACE (c.rate);
        PelloraProcessor processor;
        // prepareToPlay and the quality setting come before the view is built, since the view
        // reads latency when it is built.
        processor.prepareToPlay (c.rate, 512);
        setPlain (processor, "quality", (float) c.quality);
        PelloraView view (processor);
        EXPECT_EQ (view.takeSnapshot().latencyMs, c.ms);
        EXPECT_EQ (Access::shown (view).latencyMs, c.ms);
        processor.releaseResources();
    }
}

TEST (View, ClosingEndsAnOpenGestureButReportsNoCurveChange)
{
    PelloraProcessor processor;
    GestureEnds host;
    processor.addListener (&host);

    {
        // Closing means destroying the view. The unique_ptr's scope ends it while the processor
        // and the listener live on.
        auto view = std::make_unique<PelloraView> (processor);
        view->beginGesture (Control::mix);
        // A curve applied during the open gesture must still bring no state notice when the view
        // closes.
        view->applyCurve (pelr::test::curveOf ({ { 500.0, 0.25, 2.0 } }));
        ASSERT_EQ (host.ends, 0);
    }

    // Exactly one gesture end, for the mix gesture that was left open.
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.stateNotices, 0);
    processor.removeListener (&host);
}

TEST (View, ViewsShareTheThemeAndTheLastOneLetsGo)
{
    PelloraProcessor processor;
    std::weak_ptr<pelr::ui::Theme> theme;

    {
        PelloraView first (processor);
        // getShared called while the first view lives returns that view's theme. The weak_ptr adds
        // no count.
        theme = pelr::ui::Theme::getShared();
        {
            PelloraView second (processor);
            EXPECT_EQ (theme.use_count(), 2); // the two views'
        }
        EXPECT_EQ (theme.use_count(), 1);
    }

    // Once no view holds it, the theme is freed.
    EXPECT_TRUE (theme.expired());
}
