/*
 * Drives PelloraView::timerCallback by hand against a real PelloraProcessor. The tests check what
 * each tick reads from the processor, which view state it resets and which areas it asks to
 * repaint. The fixture stops the view's own timer and installs a RepaintRecorder as its cached
 * image, so every repaint request lands in repaints. tick clears that list before calling
 * timerCallback, so a test sees only the last tick's requests. Private fields are reached through
 * PelloraViewTestAccess: a test sets state, then ticks once, and anything set after a tick is only
 * seen on the next one.
 */
#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Access = PelloraViewTestAccess;
using Control = PelloraView::Control;
using Hit = PelloraView::Hit;

namespace
{
// The whole 960 × 600 view. invalidateAll records this too, so a full repaint looks the same
// whichever way it was asked for.
const juce::Rectangle<int> wholeView { 0, 0, 960, 600 };
// The analyser's area, the only partial repaint these tests expect.
const juce::Rectangle<int> analyserArea { 22, 70, 636, 372 };

/** Sees every area the view asks to have repainted, as it asks (a component with a cached image hands each
    invalidated area to it first). */
struct RepaintRecorder : juce::CachedComponentImage
{
    // A reference into the fixture's vector. Once the view is given the recorder it owns it, and
    // the recorder writes into the fixture's list.
    std::vector<juce::Rectangle<int>>& areas;

    explicit RepaintRecorder (std::vector<juce::Rectangle<int>>& target) : areas (target) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (wholeView);
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}
};

// Sets a parameter by its plain value: convertTo0to1 maps it through the parameter's range, and
// setValueNotifyingHost tells listeners too. The id must exist, since p is used without a check.
void setPlain (PelloraProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

struct TimerTest : ::testing::Test
{
    PelloraProcessor processor;
    PelloraView view { processor };
    std::vector<juce::Rectangle<int>> repaints;

    TimerTest()
    {
        view.stopTimer(); // the tests tick by hand
        view.setVisible (true);
        // From here every invalidate call on the view goes to repaints.
        view.setCachedComponentImage (new RepaintRecorder (repaints));
    }

    void tick()
    {
        // Cleared first, so each assertion sees only this tick's requests.
        repaints.clear();
        view.timerCallback();
    }

    // True if any request this tick was exactly this rectangle. A larger area that covers it does
    // not count.
    bool repainted (juce::Rectangle<int> area) const
    {
        return std::find (repaints.begin(), repaints.end(), area) != repaints.end();
    }

    // Sets every original-band level that the tick's ballistics will read.
    void setAllOriginalBands (float db)
    {
        std::fill (std::begin (processor.analyser.originalBands), std::end (processor.analyser.originalBands),
                   db);
    }
};
} // namespace

TEST_F (TimerTest, BallisticsStepIsClampedToATenthOfASecond)
{
    // The falls are 28 dB per second; a silent input brings nothing up to hold a band.
    struct Case
    {
        const char* what;
        double pauseMs;
        float expectedDb;
    };
    // Worked example: with lastTickMs 2000 ms back, the step is held to 0.1 s, so a band at 0 dB
    // falls 28 × 0.1 = 2.8 dB to -2.8. With the counter 5000 ms ahead the step would be negative,
    // so it is held at zero and the band stays at 0.
    for (const auto c : { Case { "a pause of 2 s", 2000.0, -2.8f },
                          Case { "a counter that went backwards", -5000.0, 0.0f } })
    {
        SCOPED_TRACE (c.what);
        setAllOriginalBands (0.0f);
        // Back-dating the last tick creates the pause, since the tick measures its step from this
        // value.
        Access::lastTickMs (view) = juce::Time::getMillisecondCounterHiRes() - c.pauseMs;
        const double before = juce::Time::getMillisecondCounterHiRes();
        tick();

        // Two bands far apart must fall by the same held step.
        EXPECT_NEAR (processor.analyser.originalBands[0], c.expectedDb, 1e-5);
        EXPECT_NEAR (processor.analyser.originalBands[119], c.expectedDb, 1e-5);
        // The tick stores the current time, so the next step starts from now and not from the
        // faked time.
        EXPECT_GE (Access::lastTickMs (view), before);
    }
}

TEST_F (TimerTest, AnalyserAreaRepaintsWhileThereIsSignalAndOnceAfter)
{
    // Silent and silent before: no repaint.
    setAllOriginalBands (-120.0f);
    tick();
    EXPECT_TRUE (repaints.empty());
    // Silence before and now leaves the signal flag false, so the next silent tick has nothing to
    // clear.
    EXPECT_FALSE (Access::analyserHadSignal (view));

    // A band above -100 dB.
    setAllOriginalBands (-120.0f);
    processor.analyser.originalBands[60] = -50.0f;
    tick();
    // -50 dB is above the -100 dB threshold, so the analyser area repaints and nothing else does.
    EXPECT_EQ (repaints, std::vector<juce::Rectangle<int>> { analyserArea });
    EXPECT_TRUE (Access::analyserHadSignal (view));

    // The first silent tick still repaints, the next does not.
    setAllOriginalBands (-120.0f);
    tick();
    EXPECT_EQ (repaints, std::vector<juce::Rectangle<int>> { analyserArea });
    tick();
    EXPECT_TRUE (repaints.empty());
}

TEST_F (TimerTest, ShownStateComparedExactly)
{
    // Nothing changed: nothing to do.
    tick();
    EXPECT_TRUE (repaints.empty());

    // Host automation of Mix reaches the view.
    setPlain (processor, "mix", 50.0f);
    tick();
    // The automated value is copied into shown and the whole view repaints.
    EXPECT_EQ (Access::shown (view).mix, 50.0f);
    EXPECT_TRUE (repainted (wholeView));

    // One step of the parameter (0.01 %) is a change...
    setPlain (processor, "mix", 50.01f);
    tick();
    EXPECT_FLOAT_EQ (Access::shown (view).mix, 50.01f);
    EXPECT_TRUE (repainted (wholeView));

    // ... and so is the smallest difference a float can hold: the comparison is exact.
    setPlain (processor, "mix", 50.0f);
    tick();
    // Faking shown one float step above 50 makes it differ from the processor's 50 by the least
    // amount possible. The next tick must still see the difference, copy 50 back and repaint.
    Access::shown (view).mix = std::nextafter (50.0f, 51.0f);
    tick();
    EXPECT_EQ (Access::shown (view).mix, 50.0f);
    EXPECT_TRUE (repainted (wholeView));
    // A third tick with nothing changed repaints nothing, which shows the earlier repaint came
    // from the difference and not from every tick.
    tick();
    EXPECT_TRUE (repaints.empty());
}

TEST_F (TimerTest, StateRestoreReachesTheViewWithinOneTick)
{
    // A second processor builds a saved state whose values all differ from the defaults, so each
    // field that reaches the view shows the restore went through.
    PelloraProcessor other;
    setPlain (other, "amount", 60.0f);
    setPlain (other, "delta", 1.0f);
    setPlain (other, "character", 1.0f);
    other.darkTheme = true;
    other.setCurve (pelr::test::curveOf ({ { 200.0, 1.5, 1.0 }, { 4000.0, 0.5, 2.0 } }));
    juce::MemoryBlock state;
    other.getStateInformation (state);

    // One tick must carry parameters, theme and curve from the restored state into shown and
    // curve.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    tick();

    const auto& shown = Access::shown (view);
    EXPECT_EQ (shown.amount, 60.0f);
    EXPECT_TRUE (shown.delta);
    EXPECT_EQ (shown.character, 1);
    EXPECT_TRUE (shown.darkTheme);
    // Compared with the processor's current version, not a fixed number, since the test does not
    // rely on what value the restore leaves.
    EXPECT_EQ (shown.curveVersion, processor.curveVersion.load());
    EXPECT_EQ (Access::curve (view).numPoints, 2);
    EXPECT_EQ (Access::curve (view).points[1].freq, 4000.0);
    EXPECT_TRUE (repainted (wholeView));
}

TEST_F (TimerTest, RemovedPointLetsGoOfHoverPressAndSelection)
{
    processor.setCurve (
        pelr::test::curveOf ({ { 100.0, 1.0, 1.0 }, { 1000.0, 1.0, 1.0 }, { 5000.0, 1.0, 1.0 } }));
    tick();
    ASSERT_EQ (Access::curve (view).numPoints, 3);

    struct Case
    {
        const char* what;
        Hit hover, pressed, tooltip;
        int selected;
    };
    // Each case marks the third point, index 2, as hovered, pressed, selected, or all of these
    // including the tooltip. Removing that point must clear every reference to it.
    for (const auto c :
         { Case { "hovered", { Control::curvePoint, 2 }, {}, {}, -1 },
           Case { "pressed", {}, { Control::curvePoint, 2 }, {}, -1 }, Case { "selected", {}, {}, {}, 2 },
           Case { "all at once",
                  { Control::curvePoint, 2 },
                  { Control::curvePoint, 2 },
                  { Control::curvePoint, 2 },
                  2 } })
    {
        SCOPED_TRACE (c.what);
        // Three points again before each case, so every case's removal goes from three points to
        // two.
        processor.setCurve (
            pelr::test::curveOf ({ { 100.0, 1.0, 1.0 }, { 1000.0, 1.0, 1.0 }, { 5000.0, 1.0, 1.0 } }));
        tick();
        Access::hover (view) = c.hover;
        Access::pressed (view) = c.pressed;
        Access::tooltipTarget (view) = c.tooltip;
        Access::selectedPoint (view) = c.selected;

        // Index 2 no longer exists after this, so every Hit aimed at it must reset and selection
        // must fall to -1.
        processor.setCurve (pelr::test::curveOf ({ { 100.0, 1.0, 1.0 }, { 1000.0, 1.0, 1.0 } }));
        tick();

        EXPECT_EQ (Access::hover (view), Hit {});
        EXPECT_EQ (Access::pressed (view), Hit {});
        EXPECT_EQ (Access::tooltipTarget (view), Hit {});
        EXPECT_EQ (Access::selectedPoint (view), -1);
    }

    // What points at a point still there keeps it; so does a hover on another control.
    Access::hover (view) = { Control::curvePoint, 1 };
    Access::pressed (view) = { Control::mix, 0 };
    Access::tooltipTarget (view) = { Control::theme, 1 };
    Access::selectedPoint (view) = 1;
    // Still two points, with only the second moved. Index 1 survives, so its hover and selection
    // stay, and Hits on other controls are left alone.
    processor.setCurve (pelr::test::curveOf ({ { 100.0, 1.0, 1.0 }, { 2000.0, 1.0, 1.0 } }));
    tick();
    EXPECT_EQ (Access::hover (view), (Hit { Control::curvePoint, 1 }));
    EXPECT_EQ (Access::pressed (view), (Hit { Control::mix, 0 }));
    EXPECT_EQ (Access::tooltipTarget (view), (Hit { Control::theme, 1 }));
    EXPECT_EQ (Access::selectedPoint (view), 1);
}

TEST_F (TimerTest, DisplayCurveFetchedOnlyInLiveOnChange)
{
    // A reference to the view's own array. mark fills it with 7, and marked then shows whether
    // anything wrote to it since.
    auto& display = Access::displayCurve (view).values;
    auto mark = [&] { std::fill (display.begin(), display.end(), 7.0f); };
    auto marked = [&]
    { return std::all_of (display.begin(), display.end(), [] (float v) { return v == 7.0f; }); };
    auto expectFetched = [&]
    {
        std::array<float, DisplayCurve::size> expected {};
        processor.getDisplayCurve (expected.data());
        EXPECT_EQ (display, expected);
        EXPECT_FALSE (marked());
    };

    // In HQ a new curve is not fetched: the painter evaluates the curve itself.
    ASSERT_EQ (Access::shown (view).quality, 1);
    processor.setCurve (pelr::test::curveOf ({ { 300.0, 2.0, 1.0 } }));
    mark();
    tick();
    EXPECT_TRUE (marked());
    EXPECT_EQ (Access::lastQuality (view), 1);
    EXPECT_EQ (Access::lastCurveVersion (view), processor.curveVersion.load());

    // HQ to Live with the curve unchanged fetches it.
    setPlain (processor, "quality", 0.0f);
    tick();
    expectFetched();
    EXPECT_EQ (Access::lastQuality (view), 0);

    // Nothing new: nothing fetched.
    mark();
    tick();
    // refresh is called too, and with nothing new it must not fetch either.
    view.refresh();
    EXPECT_TRUE (marked());

    // A new curve in Live is fetched once.
    processor.setCurve (pelr::test::curveOf ({ { 300.0, 0.0, 1.0 } }));
    tick();
    // Then mark and tick again: a curve already fetched is not fetched a second time.
    expectFetched();
    mark();
    tick();
    EXPECT_TRUE (marked());
}

TEST_F (TimerTest, TooltipFallsDueUnlessAControlIsHeld)
{
    Access::hover (view) = { Control::amount, 0 };
    // Due far in the future: the tick keeps the pending time and shows nothing.
    Access::tooltipDueMs (view) = juce::Time::getMillisecondCounter() + 100000;
    tick();
    EXPECT_EQ (Access::tooltipTarget (view), Hit {});
    EXPECT_NE (Access::tooltipDueMs (view), 0u);

    // Due now: the tick shows the tooltip for the hovered control, clears the due time to 0 and
    // repaints the whole view.
    Access::tooltipDueMs (view) = juce::Time::getMillisecondCounter();
    tick();
    EXPECT_EQ (Access::tooltipTarget (view), (Hit { Control::amount, 0 }));
    EXPECT_EQ (Access::tooltipDueMs (view), 0u);
    EXPECT_TRUE (repainted (wholeView));

    // Held: the pending time goes and nothing shows.
    Access::tooltipTarget (view) = {};
    Access::hover (view) = { Control::mix, 0 };
    Access::pressed (view) = { Control::mix, 0 };
    Access::tooltipDueMs (view) = juce::Time::getMillisecondCounter();
    tick();
    EXPECT_EQ (Access::tooltipTarget (view), Hit {});
    EXPECT_EQ (Access::tooltipDueMs (view), 0u);
    // No repaint, because nothing visible changed.
    EXPECT_TRUE (repaints.empty());

    // Nothing hovered: nothing shows either.
    Access::pressed (view) = {};
    Access::hover (view) = {};
    Access::tooltipDueMs (view) = juce::Time::getMillisecondCounter();
    tick();
    EXPECT_EQ (Access::tooltipTarget (view), Hit {});
    EXPECT_EQ (Access::tooltipDueMs (view), 0u);
}

TEST_F (TimerTest, NoteExpires)
{
    // The text itself does not matter; only its expiry does.
    Access::note (view) = "Six points is the most";
    Access::noteExpiryMs (view) = juce::Time::getMillisecondCounter() + 100000;
    tick();
    EXPECT_EQ (Access::note (view), "Six points is the most");
    EXPECT_TRUE (repaints.empty());

    Access::noteExpiryMs (view) = juce::Time::getMillisecondCounter();
    tick();
    EXPECT_TRUE (Access::note (view).isEmpty());
    EXPECT_EQ (Access::noteExpiryMs (view), 0u);
    // Expiry clears the text, zeroes the expiry time and repaints only the analyser area.
    EXPECT_EQ (repaints, std::vector<juce::Rectangle<int>> { analyserArea });
}

TEST_F (TimerTest, RefreshReadsEverythingAndRepaintsTheWholeView)
{
    setPlain (processor, "output", -6.5f);
    processor.setCurve (pelr::test::curveOf ({ { 300.0, 2.0, 1.0 } }));
    repaints.clear();
    // refresh is called without a tick and still reads parameters and curve, then asks for one
    // whole-view repaint.
    view.refresh();

    EXPECT_EQ (Access::shown (view).output, -6.5f);
    EXPECT_EQ (Access::curve (view).numPoints, 1);
    EXPECT_EQ (Access::lastCurveVersion (view), processor.curveVersion.load());
    EXPECT_EQ (repaints, std::vector<juce::Rectangle<int>> { wholeView });
}

// Built without the fixture, so the timer started by the constructor is still running. 16 ms gives
// about 62 ticks a second.
TEST (ViewTimer, RunsEvery16Milliseconds)
{
    PelloraProcessor processor;
    PelloraView view (processor);
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 16);
}
