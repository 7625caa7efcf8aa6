/*
 * Drives `PelloraView`'s mouse, wheel, hover and timer handlers by calling them directly with
 * hand-made events, then checks the view's private state through `PelloraViewTestAccess` and the
 * parameter values. `HostRecorder`, registered as a processor listener, turns what the host would
 * hear into strings: gesture begins and ends, values in plain units, and "state" for curve and
 * other non-parameter changes. `Parent` holds the view and counts the wheel events the view passes
 * up instead of using. Tests compare these records to show which actions form one gesture, which
 * send values, and when the wheel belongs to the view.
 */
#include "PlotAxes.h"
#include "ProcessorTestSupport.h"
#include "ViewTestAccess.h"
#include "editor/PelloraEditor.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "support/ProcessorTestAccess.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using ProcessorAccess = PelloraProcessorTestAccess;

namespace juce
{
/** Host records print as their lines. */
static void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << "[" << lines.joinIntoString (", ") << "]";
}
} // namespace juce

// The view's mouse and wheel handlers, driven by synthesised events on a real view, with the host's side
// recorded by a processor listener.

namespace
{
using pelr::test::plot::amountAt;
using pelr::test::plot::hzAt;
using pelr::test::plot::xOf;
using pelr::test::plot::yOfAmount;
using Access = PelloraViewTestAccess;
using Control = PelloraView::Control;
using Hit = PelloraView::Hit;
using Point = juce::Point<float>;

// Presses carry the left button, with `leftShift` used for fine drags. Releases, moves, wheel
// events and double-click callbacks carry no button.
const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto leftShift =
    juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto noButton = juce::ModifierKeys();

// Where the controls are, in view units.
const Point amountCentre { 808.0f, 222.0f };
const Point mixCentre { 808.0f, 428.0f };
const Point outputCentre { 892.0f, 428.0f };
const Point deltaCentre { 856.0f, 28.0f };
const Point autoGainCentre { 892.0f, 516.0f };
const Point bypassCentre { 920.0f, 28.0f };
// The theme switch spans x 848..936 with its segments split at 892, so these points sit in the
// light and dark halves.
const Point lightSegment { 870.0f, 574.0f };
const Point darkSegment { 914.0f, 574.0f };
const Point emptySpot { 300.0f, 570.0f }; ///< on no control at all
const Point emptyPlot { 300.0f, 150.0f }; ///< on the plot, away from every test curve's points

// Uses the main mouse source and the current time for both the event and its press. The view is
// both the event component and the originator, and the press position is the event position. The
// final argument reports the mouse as not dragged. `clicks` passes through so a run of clicks can
// be numbered.
juce::MouseEvent eventOn (juce::Component& c, Point position, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, clicks, false);
}

// Gives a vertical-only wheel step. `smooth` marks it as a trackpad-style delta, which the view
// accumulates rather than treating as a whole notch.
juce::MouseWheelDetails wheelOf (float deltaY, bool smooth = false)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

/** What the host hears: gestures, values in plain units, and notices of non-parameter state. */
struct HostRecorder : juce::AudioProcessorListener
{
    // Kept in arrival order so whole sequences can be compared, as in "begin mix", "value mix
    // 51.00", "end mix".
    juce::StringArray events;

    // The listener gets only a parameter index, so the id and range come from the processor's
    // parameter list.
    static juce::RangedAudioParameter* parameterAt (juce::AudioProcessor* p, int index)
    {
        return dynamic_cast<juce::RangedAudioParameter*> (p->getParameters()[index]);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
    {
        auto* param = parameterAt (p, index);
        // The normalised value is converted back to plain units with two decimals, so mix at 51
        // reads "value mix 51.00".
        events.add ("value " + param->paramID + " " + juce::String (param->convertFrom0to1 (value), 2));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only non-parameter changes, such as curve edits, are recorded, as "state". Other change
        // notices are ignored.
        if (details.nonParameterStateChanged)
            events.add ("state");
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.add ("begin " + parameterAt (p, index)->paramID);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.add ("end " + parameterAt (p, index)->paramID);
    }

    // Counts entries by prefix. For example, "value amount" counts only that parameter's values,
    // and "begin" counts all gestures.
    int count (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.startsWith (prefix) ? 1 : 0;
        return n;
    }
};

/** The view's parent: catches the wheel events that the view passes on to the host. */
struct Parent : juce::Component
{
    // Any nonzero count means the view declined a wheel event and it travelled up to this parent.
    int wheelEvents = 0;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelEvents; }
};

class ViewMouse : public ::testing::Test
{
protected:
    // The view must be a child so that wheel events it declines reach `parent`. The listener is
    // added last so the fixture's own setup is not recorded.
    void SetUp() override
    {
        parent.setSize (960, 600);
        parent.addAndMakeVisible (view);
        processor.addListener (&host);
    }

    void TearDown() override { processor.removeListener (&host); }

    float value (const char* id)
    {
        return processor.parameters.getParameter (id)->convertFrom0to1 (
            processor.parameters.getParameter (id)->getValue());
    }
    void set (const char* id, float plain) { pelr::test::setPlain (processor.parameters, id, plain); }

    // The view is refreshed so it picks up the processor's new curve. The events are cleared so
    // the setup's "state" notice is not counted against the test.
    void useCurve (const ThinningCurve& c)
    {
        processor.setCurve (c);
        view.refresh();
        host.events.clear();
    }

    void press (Point p, juce::ModifierKeys mods = left, int clicks = 1)
    {
        view.mouseDown (eventOn (view, p, mods, clicks));
    }
    void drag (Point p, juce::ModifierKeys mods = left) { view.mouseDrag (eventOn (view, p, mods)); }
    // Releases carry no button, as when the button has just gone up.
    void release (Point p, int clicks = 1) { view.mouseUp (eventOn (view, p, noButton, clicks)); }
    void click (Point p)
    {
        press (p);
        release (p);
    }

    /** Click number n of a run, in the framework's order: press, release, then from the second click on the
        double-click callback. */
    void nthClick (Point p, int n)
    {
        // The run number goes into both events, so the view can tell a second or fourth click from
        // a first.
        press (p, left, n);
        release (p, n);
        if (n >= 2)
            view.mouseDoubleClick (eventOn (view, p, noButton, n));
    }

    void doubleClick (Point p)
    {
        nthClick (p, 1);
        nthClick (p, 2);
    }

    void wheel (Point p, float deltaY, bool smooth = false)
    {
        view.mouseWheelMove (eventOn (view, p, noButton), wheelOf (deltaY, smooth));
    }

    PelloraProcessor processor;
    Parent parent;
    PelloraView view { processor };
    HostRecorder host;
};
} // namespace

//==============================================================================
TEST_F (ViewMouse, RightAndMiddlePressesDoNothingAndLeaveTheWheelDisarmed)
{
    // Each pass presses a toggle and then drags a knob with the right or middle button. Afterwards
    // nothing has changed, the view counts no click, and the wheel still falls through to the
    // host.
    for (const auto button :
         { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
    {
        press (deltaCentre, juce::ModifierKeys (button));
        release (deltaCentre);
        press (mixCentre, juce::ModifierKeys (button));
        drag (mixCentre - Point (0.0f, 50.0f), juce::ModifierKeys (button));
        release (mixCentre - Point (0.0f, 50.0f));

        EXPECT_FALSE (Access::clickedSinceEnter (view));
        EXPECT_EQ (Access::pressed (view), Hit {});
        EXPECT_EQ (value ("delta"), 0.0f);
        EXPECT_EQ (value ("mix"), 100.0f);
        EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");

        wheel (mixCentre, -1.0f);
        EXPECT_EQ (value ("mix"), 100.0f);
    }

    // One wheel event per button reached the parent, because only a left click arms the wheel in
    // the view.
    EXPECT_EQ (parent.wheelEvents, 2);
}

TEST_F (ViewMouse, ATogglePressedTwiceByADoubleClickEndsAsItWas)
{
    struct Case
    {
        Point at;
        const char* id;
        float start;
    };

    // Each toggle starts at its given value. For example, autoGain starts on and ends on after two
    // flips.
    for (const auto& c : { Case { deltaCentre, "delta", 0.0f }, Case { autoGainCentre, "autoGain", 1.0f },
                           Case { bypassCentre, "bypass", 0.0f } })
    {
        set (c.id, c.start);
        host.events.clear();

        doubleClick (c.at);

        const juce::String id (c.id);
        const auto flipped = juce::String (1.0f - c.start, 2), back = juce::String (c.start, 2);
        EXPECT_EQ (value (c.id), c.start) << c.id;
        // Each of the two clicks is a complete gesture holding exactly one value. The second value
        // restores the start, so the double-click callback adds nothing of its own.
        EXPECT_EQ (host.events, juce::StringArray ("begin " + id, "value " + id + " " + flipped, "end " + id,
                                                   "begin " + id, "value " + id + " " + back, "end " + id))
            << host.events.joinIntoString (", ");
    }
}

TEST_F (ViewMouse, SwitchSegmentsSelectTheirChoiceAndAnAlreadySelectedOneSendsNoValue)
{
    set ("quality", 1.0f);
    set ("character", 0.0f);
    host.events.clear();

    // x 726 lies in quality segment 1 (700..752). Clicking it still opens and closes a gesture,
    // but sends no value because HQ is already chosen.
    click ({ 726.0f, 28.0f }); // HQ, already selected
    EXPECT_EQ (host.events, juce::StringArray ({ "begin quality", "end quality" }));

    host.events.clear();
    click ({ 674.0f, 28.0f }); // Live
    // x 674 is quality segment 0 (648..700) and x 580 is character segment 1 (536..632). Each
    // click is its own gesture.
    click ({ 580.0f, 28.0f }); // Character
    EXPECT_EQ (value ("quality"), 0.0f);
    EXPECT_EQ (value ("character"), 1.0f);
    EXPECT_EQ (host.events,
               juce::StringArray ({ "begin quality", "value quality 0.00", "end quality", "begin character",
                                    "value character 1.00", "end character" }));
}

TEST_F (ViewMouse, AKnobResetsOnEveryEvenClickOfARun)
{
    struct Case
    {
        int clicks;
        int resets;
    };

    // With amount put back to 50 before every click, only the 2nd and 4th clicks of a run reset
    // it. So 1 click gives 0 resets, 2 give 1, 3 give 1 and 4 give 2.
    for (const auto& c : { Case { 1, 0 }, Case { 2, 1 }, Case { 3, 1 }, Case { 4, 2 } })
    {
        int resets = 0;

        for (int n = 1; n <= c.clicks; ++n)
        {
            set ("amount", 50.0f);
            nthClick (amountCentre, n);
            // 30 is amount's default, so reading 30 after starting at 50 means a reset happened.
            resets += value ("amount") == 30.0f ? 1 : 0;
        }

        EXPECT_EQ (resets, c.resets) << c.clicks << " clicks";
        // Every gesture opened during the run must be closed.
        EXPECT_EQ (host.count ("begin"), host.count ("end"));
        host.events.clear();
    }
}

TEST_F (ViewMouse, DoubleClickResetsEachKnobAndTheSliderToItsDefault)
{
    struct Case
    {
        Point at;
        const char* id;
        float changed, byDefault;
    };

    for (const auto& c :
         { Case { amountCentre, "amount", 70.0f, 30.0f }, Case { { 724.0f, 428.0f }, "restore", 40.0f, 0.0f },
           Case { mixCentre, "mix", 20.0f, 100.0f }, Case { outputCentre, "output", -6.5f, 0.0f },
           Case { { 500.0f, 514.0f }, "shape", 10.0f, 50.0f } })
    {
        set (c.id, c.changed);
        // Only the double-click callback is sent, with no press first, so the reset must come from
        // that callback alone.
        view.mouseDoubleClick (eventOn (view, c.at, noButton, 2));
        EXPECT_EQ (value (c.id), c.byDefault) << c.id;
    }
}

//==============================================================================
namespace
{
/** The view inside an editor, whose window scale maps view units to screen pixels. */
PelloraView& viewOf (PelloraEditor& editor)
{
    // The editor is searched for its view among its children. The editor scales the view, so the
    // view keeps 960 × 600 units while the window grows.
    for (auto* child : editor.getChildren())
        if (auto* v = dynamic_cast<PelloraView*> (child))
            return *v;

    // Reaching here means the editor has no view child, and the test cannot go on.
    throw std::runtime_error ("the editor holds no view");
}
} // namespace

TEST (ViewMouseScaled, AKnobDragIsMeasuredInScreenPixelsAndCarriedThroughOvershoot)
{
    struct Case
    {
        float scale;
        juce::ModifierKeys mods;
        std::vector<float> pixelsUp; ///< screen pixels per drag event; negative is down
        float expected;
    };

    // 240 screen pixels cover 100 % (1200 with Shift), so 24 pixels add 10 (30 to 40) or, with
    // Shift, 2. Movement past an end is not stored. 168 pixels up reaches 100, the next 300 pixels
    // are lost, and 24 down gives 90. Likewise 72 down reaches 0, 300 more is lost, and 24 up
    // gives 10.
    const std::vector<Case> cases {
        { 1.0f, left, { 24.0f }, 40.0f },
        { 1.0f, leftShift, { 24.0f }, 32.0f },
        { 2.0f, left, { 24.0f }, 40.0f },
        { 2.0f, leftShift, { 24.0f }, 32.0f },
        { 1.0f, left, { 6.0f, 6.0f, 6.0f, 6.0f }, 40.0f },
        { 2.0f, left, { 168.0f, 150.0f, 150.0f, -24.0f }, 90.0f }, // 300 pixels past the top, then back
        { 1.0f, left, { 168.0f, 150.0f, 150.0f, -24.0f }, 90.0f },
        { 1.0f, left, { -72.0f, -300.0f, 24.0f }, 10.0f }, // past the bottom, then back
    };

    for (const auto& c : cases)
    {
        PelloraProcessor processor;
        processor.setEditorScale (c.scale);
        PelloraEditor editor (processor);
        auto& view = viewOf (editor);
        ASSERT_EQ (editor.getWidth(), juce::roundToInt (960.0f * c.scale));

        HostRecorder host;
        processor.addListener (&host);

        auto position = amountCentre;
        view.mouseDown (eventOn (view, position, left));
        for (const auto pixels : c.pixelsUp)
        {
            // Screen pixels are divided by the scale to get view units. The expected values are
            // the same at both scales, so the view must multiply back by the window scale.
            position.y -= pixels / c.scale;
            view.mouseDrag (eventOn (view, position, c.mods));
        }
        view.mouseUp (eventOn (view, position, noButton));

        auto& amount = *processor.parameters.getParameter ("amount");
        EXPECT_NEAR (amount.convertFrom0to1 (amount.getValue()), c.expected, 1e-3f)
            << "scale " << c.scale << ", shift " << c.mods.isShiftDown() << ", " << c.pixelsUp.size()
            << " moves";

        // One gesture from press to release, even while the knob sits at an end of its range.
        ASSERT_GE (host.events.size(), 3);
        EXPECT_EQ (host.events[0], "begin amount");
        EXPECT_EQ (host.events[host.events.size() - 1], "end amount");
        EXPECT_EQ (host.count ("begin"), 1);
        EXPECT_EQ (host.count ("end"), 1);
        // Everything between the single begin and end is an amount value. No extra gesture opens
        // while the knob is pinned at an end.
        EXPECT_EQ (host.count ("value amount"), host.events.size() - 2);

        processor.removeListener (&host);
    }
}

TEST_F (ViewMouse, AKnobDragStepIsTakenInSinglePrecisionAndCarriedInDouble)
{
    struct Case
    {
        juce::ModifierKeys mods;
        double carried;
    };

    // 7 pixels up from Amount 30: 7 / 240 * 100 (with Shift 7 / 1200 * 100) as a float, added to 30 as a double.
    // All in double it would be 32.916666666666664 and 30.583333333333332.
    for (const auto& c : { Case { left, 32.916666746139526 }, Case { leftShift, 30.583333313465118 } })
    {
        set ("amount", 30.0f);
        press (amountCentre);
        drag (amountCentre - Point (0.0f, 7.0f), c.mods);
        // The drag value is the double the view carries between drag events. Its digits show the
        // float-rounded step: 7/240 · 100 as a float is 2.91666675.
        EXPECT_DOUBLE_EQ (Access::dragValue (view), c.carried) << "shift " << c.mods.isShiftDown();
        release (amountCentre - Point (0.0f, 7.0f));
    }
}

TEST_F (ViewMouse, TheShapeSliderJumpsToThePressAndFollowsTheDragInOneGesture)
{
    // The slider's track maps x 120..560 onto 0..100. x 230 gives 25 and x 340 gives 50, while x
    // 600 and x 700 both give 100. The drag to 700 adds no value event because shape stays at 100,
    // and a drag at y 600, below the slider, still follows x.
    press ({ 230.0f, 514.0f });
    EXPECT_NEAR (value ("shape"), 25.0f, 1e-3f);
    drag ({ 600.0f, 514.0f });
    EXPECT_NEAR (value ("shape"), 100.0f, 1e-3f);
    drag ({ 700.0f, 514.0f });
    drag ({ 340.0f, 600.0f });
    EXPECT_NEAR (value ("shape"), 50.0f, 1e-3f);
    release ({ 340.0f, 600.0f });

    EXPECT_EQ (host.events, juce::StringArray ({ "begin shape", "value shape 25.00", "value shape 100.00",
                                                 "value shape 50.00", "end shape" }));
}

//==============================================================================
TEST_F (ViewMouse, TheWheelStepsAKnobOntoItsStepGrid)
{
    struct Case
    {
        Point at;
        const char* id;
        float start, deltaY, expected;
    };

    // A click in the view arms the wheel, so none of these events goes to the host.
    click (emptySpot);

    // In these cases each non-smooth event moves one step whatever its size: mix 55.4 goes to 56
    // for +1 and to 54 for -0.01. The result lands on the step grid. Output's step is 0.5 dB, so
    // 0.3 + 0.5 gives 1.0 and 0.3 - 0.5 gives 0.0. Amount at 0 cannot go lower, and restore ends
    // at 100.
    for (const auto& c :
         { Case { outputCentre, "output", 0.3f, 1.0f, 1.0f },
           Case { outputCentre, "output", 0.3f, -1.0f, 0.0f },
           Case { outputCentre, "output", 35.9f, 0.5f, 36.0f }, Case { mixCentre, "mix", 55.4f, 1.0f, 56.0f },
           Case { mixCentre, "mix", 55.4f, -0.01f, 54.0f },
           Case { amountCentre, "amount", 0.0f, -1.0f, 0.0f },
           // A half step lands away from zero: 2.5 steps of 0.5 dB give 1.5 dB, -0.5 steps give -0.5 dB.
           Case { outputCentre, "output", 0.75f, 1.0f, 1.5f },
           Case { outputCentre, "output", 0.25f, -1.0f, -0.5f },
           Case { { 724.0f, 428.0f }, "restore", 99.5f, 3.0f, 100.0f } })
    {
        set (c.id, c.start);
        host.events.clear();

        wheel (c.at, c.deltaY);

        EXPECT_NEAR (value (c.id), c.expected, 1e-4f) << c.id << " from " << c.start << " by " << c.deltaY;
        // Each wheel event is a gesture of its own, even when the value does not move.
        EXPECT_EQ (host.count ("begin"), 1);
        EXPECT_EQ (host.count ("end"), 1);
    }

    EXPECT_EQ (parent.wheelEvents, 0);
}

TEST_F (ViewMouse, SmoothWheelDeltasStepOnTheThirdEventAndKeepTheRest)
{
    set ("mix", 50.0f);
    click (emptySpot);
    host.events.clear();

    // A tooltip shown meanwhile stays until a whole notch is taken.
    Access::tooltipTarget (view) = { Control::mix, 0 };
    Access::tooltipDueMs (view) = 12345u;

    // A notch is 0.234375 of delta. Three deltas of 0.1 make 0.427, 0.853 and then 1.28 notches,
    // so only the third event moves mix, by one step, to 51.
    const float expected[] = { 50.0f, 50.0f, 51.0f };
    const bool tooltipKept[] = { true, true, false };
    for (int i = 0; i < 3; ++i)
    {
        wheel (mixCentre, 0.1f, true);
        EXPECT_EQ (value ("mix"), expected[i]);
        EXPECT_EQ (Access::tooltipTarget (view) == (Hit { Control::mix, 0 }), tooltipKept[i]) << i;
        EXPECT_EQ (Access::tooltipDueMs (view) == 12345u, tooltipKept[i]) << i;
    }

    EXPECT_EQ (Access::tooltipTarget (view), Hit {});
    EXPECT_EQ (Access::tooltipDueMs (view), 0u);
    // What is left after the step (1.28 - 1 = 0.28 notches) is kept for the next smooth event.
    EXPECT_NEAR (Access::wheelRemainder (view), 3 * 0.1 / 0.234375 - 1.0, 1e-5);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin mix", "value mix 51.00", "end mix" }));

    // The rest goes when the hover moves to another control, and when the pointer leaves the view.
    view.mouseMove (eventOn (view, mixCentre, noButton));
    EXPECT_EQ (Access::wheelRemainder (view), 0.0f);
    wheel (mixCentre, 0.1f, true);
    ASSERT_NE (Access::wheelRemainder (view), 0.0f);
    view.mouseMove (eventOn (view, mixCentre + Point (3.0f, 0.0f), noButton));
    EXPECT_NE (Access::wheelRemainder (view), 0.0f) << "the same control keeps it";
    view.mouseMove (eventOn (view, amountCentre, noButton));
    EXPECT_EQ (Access::wheelRemainder (view), 0.0f);
    wheel (amountCentre, 0.1f, true);
    ASSERT_NE (Access::wheelRemainder (view), 0.0f);
    // Leaving the view clears the rest, even from a point outside it.
    view.mouseExit (eventOn (view, { 980.0f, 222.0f }, noButton));
    EXPECT_EQ (Access::wheelRemainder (view), 0.0f);
}

TEST_F (ViewMouse, TheWheelReachesTheHostUntilAClickInTheView)
{
    struct Case
    {
        const char* what;
        bool clickFirst, exitFirst;
        Point at;
        float deltaY;
        bool toHost;
    };

    useCurve (pelr::test::curveOf ({ { 1000.0, 1.0, 1.0 } }));

    for (const auto& c :
         { Case { "before a click", false, false, mixCentre, 1.0f, true },
           Case { "after a click", true, false, mixCentre, 1.0f, false },
           Case { "on a point after a click", true, false, { xOf (1000.0), yOfAmount (1.0) }, 1.0f, false },
           Case { "over the empty plot", true, false, emptyPlot, 1.0f, true },
           Case { "over no control", true, false, emptySpot, 1.0f, true },
           Case { "without a vertical delta", true, false, mixCentre, 0.0f, true },
           Case { "after leaving the view", true, true, mixCentre, 1.0f, true } })
    {
        // Reset each case, because an earlier case's click would otherwise keep the wheel armed.
        Access::clickedSinceEnter (view) = false;
        set ("mix", 50.0f);

        if (c.clickFirst)
            click (emptySpot);
        if (c.exitFirst)
            view.mouseExit (eventOn (view, { -5.0f, 300.0f }, noButton));

        const int before = parent.wheelEvents;
        wheel (c.at, c.deltaY);

        EXPECT_EQ (parent.wheelEvents - before, c.toHost ? 1 : 0) << c.what;
        // Mix moves only when the wheel is over mix and kept by the view. On a curve point the
        // wheel changes the point's width instead, so mix stays.
        EXPECT_EQ (value ("mix") != 50.0f, c.at == mixCentre && !c.toHost) << c.what;
    }
}

TEST_F (ViewMouse, TheWheelChangesAPointsWidthInTenthsOfAnOctaveWithinItsLimits)
{
    struct Case
    {
        double width;
        float deltaY;
        int events;
        double expected;
    };

    // The pointer sits on point 1 at 2 kHz. Point 0 at 100 Hz, amount 1.5 is far from it and must
    // stay at width 2.
    const Point at { xOf (2000.0), yOfAmount (0.5) };
    click (emptySpot);

    // Width moves 0.1 octave per event, then rounds to tenths with halves going away from zero. So
    // 0.34 + 0.1 = 0.44 becomes 0.4, and 0.75 - 0.1 = 0.65 becomes 0.7. Width holds at 0.3 going
    // down and at 4.0 going up.
    for (const auto& c :
         { Case { 1.0, -1.0f, 1, 0.9 }, Case { 1.0, 1.0f, 1, 1.1 }, Case { 0.3, -1.0f, 3, 0.3 },
           Case { 0.34, 1.0f, 1, 0.4 }, Case { 3.95, 1.0f, 2, 4.0 },
           // 0.65 and 0.85 octaves fall on a half tenth and land away from zero.
           Case { 0.75, -1.0f, 1, 0.7 }, Case { 0.75, 1.0f, 1, 0.9 } })
    {
        useCurve (pelr::test::curveOf ({ { 100.0, 1.5, 2.0 }, { 2000.0, 0.5, c.width } }));

        for (int i = 0; i < c.events; ++i)
            wheel (at, c.deltaY);

        const auto stored = processor.getCurve();
        EXPECT_NEAR (stored.points[1].width, c.expected, 1e-12) << "from " << c.width;
        EXPECT_EQ (stored.points[0].width, 2.0);
        EXPECT_EQ (host.count ("begin"), 0);
        // The width is curve state, not a parameter, so no gesture opens. Each wheel event sends
        // one "state" notice, even when the width is held at its limit.
        EXPECT_EQ (host.count ("state"), c.events);
    }
}

//==============================================================================
TEST_F (ViewMouse, ADraggedPointPinsAtThePlotsEdgesAndTheHostHearsOnceOnRelease)
{
    struct Case
    {
        Point to;
        double hz, amount;
    };

    // The point sits at 1 kHz, amount 1, with width 1.5. The fifth case ends inside the plot, so
    // its target is the pointer's own frequency and amount.
    const Point start { xOf (1000.0), yOfAmount (1.0) };

    for (const auto& c :
         { Case { { -80.0f, start.y }, 20.0, 1.0 }, Case { { 900.0f, start.y }, 20000.0, 1.0 },
           Case { { start.x, -40.0f }, hzAt (start.x), 2.0 },
           Case { { start.x, 640.0f }, hzAt (start.x), 0.0 },
           Case { { 200.0f, 300.0f }, hzAt (200.0f), amountAt (300.0f) } })
    {
        useCurve (pelr::test::curveOf ({ { 1000.0, 1.0, 1.5 } }));

        press (start);
        ASSERT_EQ (Access::pressed (view), (Hit { Control::curvePoint, 0 }));
        EXPECT_EQ (Access::selectedPoint (view), 0);

        // The drag goes halfway first and then to the target, so the point follows more than one
        // move.
        drag ({ (start.x + c.to.x) / 2.0f, (start.y + c.to.y) / 2.0f });
        drag (c.to);
        EXPECT_TRUE (host.events.isEmpty()) << "nothing is told before the release";

        release (c.to);

        const auto p = processor.getCurve().points[0];
        EXPECT_NEAR (p.freq, c.hz, c.hz * 1e-5) << c.to.x << ", " << c.to.y;
        EXPECT_NEAR (p.amount, c.amount, 1e-5) << c.to.x << ", " << c.to.y;
        EXPECT_EQ (p.width, 1.5);
        // The whole drag, with its two moves and the clamping, reaches the host as a single
        // "state" on release.
        EXPECT_EQ (host.events, juce::StringArray ({ "state" }));
        EXPECT_EQ (Access::pressed (view), Hit {});
    }
}

TEST_F (ViewMouse, DoubleClickAddsPointsUpToSixThenShowsTheNoteForTwoSeconds)
{
    useCurve (pelr::test::curveOf ({ { 40.0, 1.0, 1.0 },
                                     { 100.0, 1.0, 1.0 },
                                     { 2000.0, 1.0, 1.0 },
                                     { 5000.0, 1.0, 1.0 },
                                     { 15000.0, 1.0, 1.0 } }));

    // The five-point curve leaves room for one more. The new point goes to slot 5 at the pointer's
    // frequency and amount with width 1, and becomes both hovered and selected.
    doubleClick (emptyPlot);

    const auto added = processor.getCurve();
    ASSERT_EQ (added.numPoints, 6);
    EXPECT_NEAR (added.points[5].freq, hzAt (emptyPlot.x), 1e-3);
    EXPECT_NEAR (added.points[5].amount, amountAt (emptyPlot.y), 1e-5);
    EXPECT_EQ (added.points[5].width, 1.0);
    EXPECT_EQ (Access::hover (view), (Hit { Control::curvePoint, 5 }));
    EXPECT_EQ (Access::selectedPoint (view), 5);
    EXPECT_EQ (Access::tooltipDueMs (view), 0u);
    EXPECT_EQ (host.events, juce::StringArray ({ "state" }));
    EXPECT_TRUE (Access::note (view).isEmpty());

    host.events.clear();
    const Point elsewhere { 500.0f, 120.0f };
    view.mouseMove (eventOn (view, elsewhere, noButton));
    // With six points the empty plot no longer shows the crosshair that marks where a point could
    // be added.
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::NormalCursor) << "no crosshair with six points";

    const auto before = juce::Time::getMillisecondCounter();
    doubleClick (elsewhere);
    const auto after = juce::Time::getMillisecondCounter();

    EXPECT_EQ (processor.getCurve().numPoints, 6);
    EXPECT_TRUE (host.events.isEmpty());
    EXPECT_EQ (Access::note (view), "Six points is the most");
    // The note expires 2000 ms after the double-click. The two counter readings bracket that
    // moment.
    EXPECT_GE (Access::noteExpiryMs (view), before + 2000);
    EXPECT_LE (Access::noteExpiryMs (view), after + 2000);

    EXPECT_EQ (value ("quality"), 1.0f) << "the note shows in HQ, where the state line is otherwise empty";
    EXPECT_EQ (view.stateLineText(), "Six points is the most");

    // The timer leaves the note in place until its expiry time has passed.
    view.timerCallback();
    EXPECT_EQ (Access::note (view), "Six points is the most") << "the note stays until it expires";

    Access::noteExpiryMs (view) = juce::Time::getMillisecondCounter();
    view.timerCallback();
    EXPECT_TRUE (Access::note (view).isEmpty());
}

TEST_F (ViewMouse, DoubleClickOnAPointRemovesItAndTheLaterPointsMoveDown)
{
    useCurve (pelr::test::curveOf ({ { 100.0, 0.5, 1.0 }, { 1000.0, 1.5, 2.0 }, { 8000.0, 0.2, 3.0 } }));

    // Pressing 3 units right of and 3 above the 1 kHz point (about 4.2 away) still hits it, well
    // within the reach.
    doubleClick ({ xOf (1000.0) + 3.0f, yOfAmount (1.5) - 3.0f });

    const auto left2 = processor.getCurve();
    ASSERT_EQ (left2.numPoints, 2);
    EXPECT_EQ (left2.points[0].freq, 100.0);
    EXPECT_EQ (left2.points[1].freq, 8000.0);
    EXPECT_EQ (left2.points[1].width, 3.0);
    EXPECT_EQ (Access::selectedPoint (view), -1);
    EXPECT_EQ (Access::hover (view), Hit {});
    EXPECT_EQ (Access::tooltipTarget (view), Hit {});
    // The removal clears selection, hover and tooltip, since the old index now names another
    // point, and sends only a "state" notice.
    EXPECT_EQ (host.events, juce::StringArray ({ "state" }));
}

//==============================================================================
TEST_F (ViewMouse, TheThemeSwitchWritesTheSettingsFileOncePerRealChange)
{
    const auto file = PelloraProcessor::getSettingsFile();
    // Removing the settings folder lets "no file" prove that nothing was written. The flag is set
    // to light because the processor may have loaded an earlier run's choice.
    file.getParentDirectory().deleteRecursively();
    ProcessorAccess::darkTheme (processor) = false; // whatever an earlier test left in the file

    // Reads back the stored theme. It gives "no file" when the file cannot be parsed and "no key"
    // when it holds no darkTheme VALUE.
    const auto stored = [&file]
    {
        const auto xml = juce::parseXML (file);
        if (xml == nullptr)
            return juce::String ("no file");
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == "darkTheme")
                return e->getStringAttribute ("val");
        return juce::String ("no key");
    };

    click (lightSegment);
    EXPECT_EQ (stored(), "no file") << "light is already shown";

    click (darkSegment);
    EXPECT_TRUE (processor.isDarkTheme());
    EXPECT_EQ (stored(), "1");

    file.deleteFile();
    // With the file deleted, clicking the segment already shown must not write it again.
    click (darkSegment);
    EXPECT_EQ (stored(), "no file") << "dark is already shown";

    click (lightSegment);
    EXPECT_FALSE (processor.isDarkTheme());
    EXPECT_EQ (stored(), "0");
    EXPECT_TRUE (host.events.isEmpty()) << "the theme is no parameter";

    file.getParentDirectory().deleteRecursively();
}

//==============================================================================
TEST_F (ViewMouse, HoverSchedulesTheTooltipAndSetsTheCursorAPressHidesIt)
{
    useCurve (pelr::test::curveOf ({ { 1000.0, 1.0, 1.0 } }));

    struct Case
    {
        Point at;
        Hit hit;
        juce::MouseCursor::StandardCursorType cursor;
    };

    // Knobs get an up-down cursor, the shape slider a left-right one, and switches and segments a
    // pointing hand. A curve point gets a dragging hand, the empty plot a crosshair, and a spot on
    // no control the normal cursor.
    for (const auto& c :
         { Case { amountCentre, { Control::amount, 0 }, juce::MouseCursor::UpDownResizeCursor },
           Case { outputCentre, { Control::output, 0 }, juce::MouseCursor::UpDownResizeCursor },
           Case { { 300.0f, 514.0f }, { Control::shape, 0 }, juce::MouseCursor::LeftRightResizeCursor },
           Case { deltaCentre, { Control::delta, 0 }, juce::MouseCursor::PointingHandCursor },
           Case { darkSegment, { Control::theme, 1 }, juce::MouseCursor::PointingHandCursor },
           Case { { 580.0f, 28.0f }, { Control::character, 1 }, juce::MouseCursor::PointingHandCursor },
           Case { { xOf (1000.0), yOfAmount (1.0) },
                  { Control::curvePoint, 0 },
                  juce::MouseCursor::DraggingHandCursor },
           Case { emptyPlot, { Control::plot, 0 }, juce::MouseCursor::CrosshairCursor },
           Case { emptySpot, {}, juce::MouseCursor::NormalCursor } })
    {
        const auto before = juce::Time::getMillisecondCounter();
        view.mouseMove (eventOn (view, c.at, noButton));
        const auto after = juce::Time::getMillisecondCounter();

        EXPECT_EQ (Access::hover (view), c.hit);
        EXPECT_EQ (view.getMouseCursor(), c.cursor);
        EXPECT_EQ (Access::lastPointer (view), c.at);
        // A tooltip is scheduled 600 ms after the move for any control. On no control, nothing is
        // scheduled.
        if (c.hit.control == Control::none)
        {
            EXPECT_EQ (Access::tooltipDueMs (view), 0u);
        }
        else
        {
            EXPECT_GE (Access::tooltipDueMs (view), before + 600);
            EXPECT_LE (Access::tooltipDueMs (view), after + 600);
        }
    }

    // On the same control the schedule stands; a shown tooltip keeps the position it was placed by.
    view.mouseMove (eventOn (view, mixCentre, noButton));
    const auto due = Access::tooltipDueMs (view);
    // Marking the tooltip as shown fixes it in place. A later move within mix neither reschedules
    // it nor updates the last pointer position.
    Access::tooltipTarget (view) = Access::hover (view);
    view.mouseMove (eventOn (view, mixCentre + Point (4.0f, 0.0f), noButton));
    EXPECT_EQ (Access::tooltipDueMs (view), due);
    EXPECT_EQ (Access::lastPointer (view), mixCentre);

    // A press hides it and holds the cursor while the pointer leaves the view.
    press (mixCentre + Point (4.0f, 0.0f));
    EXPECT_EQ (Access::tooltipTarget (view), Hit {});
    EXPECT_EQ (Access::tooltipDueMs (view), 0u);
    // While the button is held the hover and cursor stay with the pressed control, even outside
    // the view. They drop only on release.
    view.mouseExit (eventOn (view, { 980.0f, 428.0f }, left));
    EXPECT_EQ (Access::hover (view), (Hit { Control::mix, 0 }));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::UpDownResizeCursor);
    release ({ 980.0f, 428.0f });
    EXPECT_EQ (Access::pressed (view), Hit {});
    EXPECT_EQ (Access::hover (view), Hit {});
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::NormalCursor);

    // Leaving the view drops the hover and the pending tooltip.
    view.mouseMove (eventOn (view, deltaCentre, noButton));
    // Leaving with no button held clears the hover, the pending tooltip and the cursor straight
    // away.
    view.mouseExit (eventOn (view, { 856.0f, -3.0f }, noButton));
    EXPECT_EQ (Access::hover (view), Hit {});
    EXPECT_EQ (Access::tooltipDueMs (view), 0u);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::NormalCursor);
}
