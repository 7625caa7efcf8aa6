/*
 * Checks the accessibility layer laid over the editor view: invisible AccessibleRegion components,
 * found through the test access class by slot, and what a screen reader gets from each: title,
 * role, help, bounds, value text and range, checked state and actions. Edits through those
 * interfaces must reach the processor as one host gesture per change, or as a state change for
 * curve points, and must post exactly one value-changed event. Changes made elsewhere are
 * announced by the view's timer, once and in a fixed order. The fixture puts the view on the
 * desktop so the framework hands out handlers, listens to the processor as a host would, and
 * clears the shared event record, so each test sees only its own events.
 */
#include "AccessibilityTestSupport.h"
#include "ProcessorTestSupport.h"
#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using Access = PelloraViewTestAccess;
using Role = juce::AccessibilityRole;
using Events = std::vector<const juce::Component*>;

namespace
{
// U+2212, the minus sign the output readout shows for negative values; typed text must use it to
// match, as in minus + "3.5 dB".
const juce::String minus = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));

/** What the host hears: gestures, values and non-parameter state changes, by parameter ID. */
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) {}

    // Only the parameter ID is logged; tests read the value back through plain().
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        log.push_back ("value " + idOf (index));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Curve edits are not parameters, so they reach the host only as this flag and are logged
        // as "state".
        if (details.nonParameterStateChanged)
            log.push_back ("state");
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        log.push_back ("begin " + idOf (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        log.push_back ("end " + idOf (index));
    }

    std::string idOf (int index) const
    {
        // Looks the index up in the processor's parameter list; a parameter that is not ranged
        // logs as "?".
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        return p != nullptr ? p->paramID.toStdString() : "?";
    }

    juce::AudioProcessor& processor;
    std::vector<std::string> log;
};

ThinningCurve curveOf (std::initializer_list<CurvePoint> points)
{
    ThinningCurve c;

    // Copies the points in order and counts them, so three points give numPoints 3.
    for (const auto& p : points)
        c.points[(size_t) c.numPoints++] = p;

    return c;
}

/** The view on the desktop, as a screen reader finds it, with the host listening. */
struct ViewAccessibilityTest : ::testing::Test
{
    ViewAccessibilityTest()
    {
        // The listener is added only once the view is built and on the desktop, so building the
        // view leaves nothing in the log; the event record is global, so clearing it drops events
        // left by earlier tests.
        processor.addListener (&host);
        pelr::test::clearAccessibilityEvents();
    }

    ~ViewAccessibilityTest() override
    {
        processor.removeListener (&host);
        processor.setDarkTheme (false); // the settings file outlives the test
    }

    // Slots are fixed positions in the view's region table: 0 to 5 are the curve point regions,
    // the rest are named by the constants below, and slots 6 and 18 hold null.
    pelr::ui::AccessibleRegion& slot (int s) { return *Access::regionSlots (*view)[(size_t) s]; }
    pelr::ui::AccessibleRegion& segment (int groupSlot, int i)
    {
        // A group's segments are its child components in order, e.g. Live is 0 and HQ is 1 under
        // the quality group.
        return *dynamic_cast<pelr::ui::AccessibleRegion*> (slot (groupSlot).getChildComponent (i));
    }

    static juce::AccessibilityHandler& handler (juce::Component& c)
    {
        auto* h = c.getAccessibilityHandler();
        EXPECT_NE (h, nullptr) << c.getTitle();
        return *h;
    }

    static juce::AccessibilityValueInterface& value (juce::Component& c)
    {
        auto* v = handler (c).getValueInterface();
        EXPECT_NE (v, nullptr) << c.getTitle();
        return *v;
    }

    static juce::String text (juce::Component& c) { return value (c).getCurrentValueAsString(); }
    static bool checked (juce::Component& c) { return handler (c).getCurrentState().isChecked(); }
    static void press (juce::Component& c)
    {
        EXPECT_TRUE (handler (c).getActions().invoke (juce::AccessibilityActionType::press));
    }

    juce::Rectangle<int> inView (juce::Component& c) const
    {
        // Maps a region's bounds into the view's coordinates, so nested regions compare with the
        // table's view-relative rectangles.
        return view->getLocalArea (&c, c.getLocalBounds());
    }

    float plain (const char* id)
    {
        // The parameter's normalised value converted back to its own range, e.g. output in dB or
        // mix in percent.
        return pelr::test::parameterOf (processor.parameters, id)
            .convertFrom0to1 (pelr::test::parameterOf (processor.parameters, id).getValue());
    }

    void setCurve (const ThinningCurve& c)
    {
        // refresh brings the view and its point regions up to the new curve; the events this posts
        // are cleared, so tests count only those of their own action.
        processor.setCurve (c);
        view->refresh();
        pelr::test::clearAccessibilityEvents();
    }

    /** The handlers a screen reader reaches from the view. */
    std::vector<juce::AccessibilityHandler*> walk()
    {
        std::vector<juce::AccessibilityHandler*> found;
        // Every handler below the view, depth first, as the support helper collects them.
        pelr::test::collectHandlers (handler (*view), found);
        return found;
    }

    const Events& events() const { return pelr::test::valueChangedEvents(); }
    void clear()
    {
        pelr::test::clearAccessibilityEvents();
        host.log.clear();
    }

    // Members are built in this order: processor, the view on it, its desktop placement, then the
    // listener; teardown runs in reverse, so the view leaves the desktop before it is destroyed.
    PelloraProcessor processor;
    std::unique_ptr<PelloraView> view = std::make_unique<PelloraView> (processor);
    pelr::test::ScopedOnDesktop onDesktop { *view };
    HostLog host { processor };
};

// Slot numbers of the named regions; slots 0 to 5 are the six curve point regions.
constexpr int outputSlot = 10, mixSlot = 9, amountSlot = 7, shapeSlot = 11, restoreSlot = 8,
              autoGainSlot = 12, deltaSlot = 13, bypassSlot = 14, characterSlot = 15, qualitySlot = 16,
              themeSlot = 17, curveSlot = 19;
} // namespace

TEST_F (ViewAccessibilityTest, TwentyFourRegionsWithTheirTitlesRolesPlacesAndHelp)
{
    // Marks a row whose parent is the view itself.
    const int view_ = -1;
    const struct
    {
        const char* title;
        Role role;
        // Row index in this table, which lists regions in the view's own order: 7 is the Character
        // group, 10 Quality, 14 Thinning curve and 21 Theme.
        int parent; // index of the parent region, or the view
        // Left empty for the point rows, whose places depend on the curve and are checked in
        // another test.
        juce::Rectangle<int> bounds;
        const char* help;
        // Index into the slot table, or -1 for segments, which sit in no slot.
        int slot;
    } table[] = {
        { "Amount",
          Role::slider,
          view_,
          { 702, 116, 212, 212 },
          "How much thinner. The curve scales it at each frequency.",
          7 },
        { "Shape",
          Role::slider,
          view_,
          { 108, 496, 464, 36 },
          "Harmonics takes out overtones. Body takes out weight.",
          11 },
        { "Restore",
          Role::slider,
          view_,
          { 692, 396, 64, 64 },
          "Undoes soft clipping. Clean only undoes what it finds. Character goes further, lifting attacks.",
          8 },
        { "Mix",
          Role::slider,
          view_,
          { 776, 396, 64, 64 },
          "How much of the thinned sound you hear against the original.",
          9 },
        { "Output", Role::slider, view_, { 860, 396, 64, 64 }, "The level after everything else.", 10 },
        { "Auto gain",
          Role::toggleButton,
          view_,
          { 852, 504, 80, 24 },
          "Keeps the level steady, so thinner doesn't just mean quieter.",
          12 },
        { "Delta", Role::toggleButton, view_, { 820, 12, 72, 32 }, "Hear only what's being removed.", 13 },
        { "Character", Role::group, view_, { 472, 12, 160, 32 }, "Clean: transparent, for fixing.", 15 },
        { "Clean", Role::radioButton, 7, { 472, 12, 64, 32 }, "Clean: transparent, for fixing.", -1 },
        { "Character",
          Role::radioButton,
          7,
          { 536, 12, 96, 32 },
          "Character: goes further, for effect.",
          -1 },
        { "Quality",
          Role::group,
          view_,
          { 648, 12, 104, 32 },
          "Live: no latency. The curve is applied smoothed.",
          16 },
        { "Live",
          Role::radioButton,
          10,
          { 648, 12, 52, 32 },
          "Live: no latency. The curve is applied smoothed.",
          -1 },
        { "HQ", Role::radioButton, 10, { 700, 12, 52, 32 }, "HQ: full resolution. Adds latency.", -1 },
        { "Bypass", Role::toggleButton, view_, { 902, 10, 36, 36 }, "Hear the track untouched.", 14 },
        { "Thinning curve",
          Role::group,
          view_,
          { 24, 72, 632, 346 },
          "Double-click to add a point, up to six.",
          19 },
        { "Curve point 1",
          Role::slider,
          14,
          {},
          "Drag to move. Scroll to change its width. Double-click to remove.",
          0 },
        { "Curve point 2",
          Role::slider,
          14,
          {},
          "Drag to move. Scroll to change its width. Double-click to remove.",
          1 },
        { "Curve point 3",
          Role::slider,
          14,
          {},
          "Drag to move. Scroll to change its width. Double-click to remove.",
          2 },
        { "Curve point 4",
          Role::slider,
          14,
          {},
          "Drag to move. Scroll to change its width. Double-click to remove.",
          3 },
        { "Curve point 5",
          Role::slider,
          14,
          {},
          "Drag to move. Scroll to change its width. Double-click to remove.",
          4 },
        { "Curve point 6",
          Role::slider,
          14,
          {},
          "Drag to move. Scroll to change its width. Double-click to remove.",
          5 },
        { "Theme", Role::group, view_, { 848, 562, 88, 24 }, "An ink window, for a dark room.", 17 },
        { "Light", Role::radioButton, 21, { 848, 562, 44, 24 }, "A paper window.", -1 },
        { "Dark", Role::radioButton, 21, { 892, 562, 44, 24 }, "An ink window, for a dark room.", -1 },
    };

    auto& regions = Access::regions (*view);
    // The view's regions must match the table row for row.
    ASSERT_EQ (regions.size(), std::size (table));

    std::set<const pelr::ui::AccessibleRegion*> inSlots;

    for (size_t i = 0; i < regions.size(); ++i)
    {
        auto& r = *regions[i];
        const auto& row = table[i];
        SCOPED_TRACE (row.title);

        EXPECT_EQ (r.getTitle(), row.title);
        EXPECT_EQ (r.getHelpText(), row.help);
        EXPECT_EQ (handler (r).getRole(), row.role);
        EXPECT_EQ (handler (r).getHelp(), row.help);
        EXPECT_EQ (r.getParentComponent(), row.parent < 0 ? static_cast<juce::Component*> (view.get())
                                                          : regions[(size_t) row.parent].get());

        if (!row.bounds.isEmpty())
        {
            EXPECT_EQ (inView (r), row.bounds);
        }

        if (row.slot >= 0)
        {
            EXPECT_EQ (Access::regionSlots (*view)[(size_t) row.slot], &r);
            inSlots.insert (&r);
        }
    }

    // Slots 6 and 18 stay empty; the segments are in none.
    EXPECT_EQ (Access::regionSlots (*view)[6], nullptr);
    EXPECT_EQ (Access::regionSlots (*view)[18], nullptr);
    // 24 regions less the six segments.
    EXPECT_EQ (inSlots.size(), 18u);

    // The regions are the only children of the view that a screen reader sees, and the point regions only
    // while their points exist: 18 with no point, all 24 with six.
    setCurve ({});
    EXPECT_EQ (walk().size(), 18u);

    // Six points make every point region visible, so the walked set must equal all 24 regions.
    setCurve (curveOf (
        { { 30, 1, 1 }, { 100, 1, 1 }, { 300, 1, 1 }, { 1000, 1, 1 }, { 3000, 1, 1 }, { 10000, 1, 1 } }));
    std::set<juce::Component*> walked;
    for (auto* h : walk())
        walked.insert (&h->getComponent());
    std::set<juce::Component*> all;
    for (auto& r : regions)
        all.insert (r.get());
    EXPECT_EQ (walked, all);
}

TEST_F (ViewAccessibilityTest, ValuesRangesStatesAndActionsOfEveryKind)
{
    const struct
    {
        int slot;
        const char* text;
        double number, lo, hi, step;
    } sliders[] = {
        { amountSlot, "30%", 30.0, 0.0, 100.0, 1.0 },    { shapeSlot, "50%", 50.0, 0.0, 100.0, 1.0 },
        { restoreSlot, "0%", 0.0, 0.0, 100.0, 1.0 },     { mixSlot, "100%", 100.0, 0.0, 100.0, 1.0 },
        { outputSlot, "0.0 dB", 0.0, -24.0, 36.0, 0.5 },
    };

    for (const auto& s : sliders)
    {
        auto& r = slot (s.slot);
        SCOPED_TRACE (r.getTitle());
        auto& v = value (r);
        EXPECT_FALSE (v.isReadOnly());
        EXPECT_EQ (v.getCurrentValueAsString(), s.text);
        EXPECT_DOUBLE_EQ (v.getCurrentValue(), s.number);
        ASSERT_TRUE (v.getRange().isValid());
        EXPECT_EQ (v.getRange().getMinimumValue(), s.lo);
        EXPECT_EQ (v.getRange().getMaximumValue(), s.hi);
        EXPECT_EQ (v.getRange().getInterval(), s.step);
        // Sliders are neither checkable nor pressable.
        EXPECT_FALSE (handler (r).getCurrentState().isCheckable());
        EXPECT_FALSE (handler (r).getActions().contains (juce::AccessibilityActionType::press));
    }

    // Toggles: a read-only text, checkable, press and toggle. Auto gain starts on, the others off.
    const struct
    {
        int slot;
        const char* text;
        bool on;
    } toggles[] = { { autoGainSlot, "on", true }, { deltaSlot, "off", false }, { bypassSlot, "off", false } };

    for (const auto& t : toggles)
    {
        auto& r = slot (t.slot);
        SCOPED_TRACE (r.getTitle());
        EXPECT_TRUE (value (r).isReadOnly());
        // Toggles give no number and no valid range; their state is carried by the text and the
        // checked flag.
        EXPECT_EQ (value (r).getCurrentValue(), 0.0);
        EXPECT_FALSE (value (r).getRange().isValid());
        EXPECT_EQ (text (r), t.text);
        EXPECT_TRUE (handler (r).getCurrentState().isCheckable());
        EXPECT_EQ (checked (r), t.on);
        EXPECT_TRUE (handler (r).getActions().contains (juce::AccessibilityActionType::press));
        EXPECT_TRUE (handler (r).getActions().contains (juce::AccessibilityActionType::toggle));
    }

    // Groups: a read-only text only. Segments: no value, checkable, press and toggle.
    const struct
    {
        int slot;
        const char* text;
        int selected;
    } groups[] = { { characterSlot, "Clean", 0 },
                   { qualitySlot, "HQ", 1 },
                   { themeSlot, "Light", 0 },
                   { curveSlot, "0 points", -1 } };

    for (const auto& g : groups)
    {
        auto& r = slot (g.slot);
        SCOPED_TRACE (r.getTitle());
        EXPECT_TRUE (value (r).isReadOnly());
        EXPECT_FALSE (value (r).getRange().isValid());
        EXPECT_EQ (text (r), g.text);
        EXPECT_FALSE (handler (r).getCurrentState().isCheckable());
        EXPECT_FALSE (handler (r).getActions().contains (juce::AccessibilityActionType::press));

        // The curve group has no segments; its point regions are checked in another test.
        if (g.selected < 0)
            continue;

        for (int i = 0; i < 2; ++i)
        {
            auto& s = segment (g.slot, i);
            SCOPED_TRACE (s.getTitle());
            // Segments carry no value interface; their state is the checked flag alone.
            EXPECT_EQ (handler (s).getValueInterface(), nullptr);
            EXPECT_TRUE (handler (s).getCurrentState().isCheckable());
            EXPECT_EQ (checked (s), i == g.selected);
            EXPECT_TRUE (handler (s).getActions().contains (juce::AccessibilityActionType::toggle));
        }
    }
}

TEST_F (ViewAccessibilityTest, SliderTextsSetParametersInOneGestureAndAreAnnouncedOnce)
{
    auto& output = slot (outputSlot);
    // Typed with the readout's own minus sign and unit.
    value (output).setValueAsString (minus + "3.5 dB");

    // One begin, one value and one end for the whole edit.
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin output", "value output", "end output" }));
    EXPECT_FLOAT_EQ (plain ("output"), -3.5f);
    EXPECT_EQ (text (output), minus + "3.5 dB");
    EXPECT_DOUBLE_EQ (value (output).getCurrentValue(), -3.5);
    // Exactly one event, for the output region itself.
    EXPECT_EQ (events(), Events { &output });

    // The timer sees nothing new: the change was announced once.
    clear();
    view->timerCallback();
    EXPECT_TRUE (events().empty());

    // 100 lies past the +36 dB maximum and ends at it; the readout gives positive values a plus
    // sign.
    value (output).setValue (100.0);
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin output", "value output", "end output" }));
    EXPECT_FLOAT_EQ (plain ("output"), 36.0f);
    EXPECT_EQ (text (output), "+36.0 dB");

    clear();
    auto& mix = slot (mixSlot);
    value (mix).setValueAsString ("50%");
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin mix", "value mix", "end mix" }));
    EXPECT_FLOAT_EQ (plain ("mix"), 50.0f);
    EXPECT_EQ (text (mix), "50%");
    EXPECT_EQ (events(), Events { &mix });
}

TEST_F (ViewAccessibilityTest, TogglesFlipWithPressOrToggle)
{
    auto& delta = slot (deltaSlot);
    // Press and toggle each flip the state as one gesture with one event.
    press (delta);
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin delta", "value delta", "end delta" }));
    EXPECT_EQ (plain ("delta"), 1.0f);
    EXPECT_EQ (text (delta), "on");
    EXPECT_TRUE (checked (delta));
    EXPECT_EQ (events(), Events { &delta });

    clear();
    EXPECT_TRUE (handler (delta).getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin delta", "value delta", "end delta" }));
    EXPECT_EQ (plain ("delta"), 0.0f);
    EXPECT_EQ (text (delta), "off");
    EXPECT_FALSE (checked (delta));
    EXPECT_EQ (events(), Events { &delta });

    clear();
    press (slot (bypassSlot));
    EXPECT_EQ (plain ("bypass"), 1.0f);
    // Bypass behaves the same way.
    EXPECT_EQ (events(), Events { &slot (bypassSlot) });
}

TEST_F (ViewAccessibilityTest, SwitchSegmentsSelectTheirChoiceAndTheGroupIsAnnounced)
{
    auto& quality = slot (qualitySlot);
    auto& live = segment (qualitySlot, 0);
    auto& hq = segment (qualitySlot, 1);

    // Pressing a segment sets the group's parameter; the event is posted for the group, not for
    // the segment.
    press (live);
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin quality", "value quality", "end quality" }));
    EXPECT_EQ (plain ("quality"), 0.0f);
    EXPECT_EQ (text (quality), "Live");
    EXPECT_TRUE (checked (live));
    EXPECT_FALSE (checked (hq));
    EXPECT_EQ (events(), Events { &quality });

    clear();
    press (hq);
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin quality", "value quality", "end quality" }));
    EXPECT_EQ (plain ("quality"), 1.0f);
    EXPECT_EQ (text (quality), "HQ");
    EXPECT_TRUE (checked (hq));
    EXPECT_FALSE (checked (live));
    EXPECT_EQ (events(), Events { &quality });

    // The segment already selected: a gesture with no value in it, and nothing to announce.
    clear();
    press (hq);
    EXPECT_EQ (host.log, (std::vector<std::string> { "begin quality", "end quality" }));
    EXPECT_TRUE (events().empty());

    clear();
    // The character group works the same way; its second segment is Character.
    press (segment (characterSlot, 1));
    EXPECT_EQ (host.log,
               (std::vector<std::string> { "begin character", "value character", "end character" }));
    EXPECT_EQ (plain ("character"), 1.0f);
    EXPECT_EQ (text (slot (characterSlot)), "Character");
    EXPECT_EQ (events(), Events { &slot (characterSlot) });
}

TEST_F (ViewAccessibilityTest, ThemeSegmentsSetTheProcessorsTheme)
{
    auto& theme = slot (themeSlot);

    // The theme is processor state, not a parameter, so the host hears nothing; the shown
    // snapshot, the group text, the checked segment and the event still follow.
    press (segment (themeSlot, 1));
    EXPECT_TRUE (processor.isDarkTheme());
    EXPECT_TRUE (Access::shown (*view).darkTheme);
    EXPECT_EQ (text (theme), "Dark");
    EXPECT_TRUE (checked (segment (themeSlot, 1)));
    EXPECT_EQ (events(), Events { &theme });
    EXPECT_TRUE (host.log.empty());

    clear();
    // Toggle on a segment selects it, just as press does.
    EXPECT_TRUE (
        handler (segment (themeSlot, 0)).getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (processor.isDarkTheme());
    EXPECT_EQ (text (theme), "Light");
    EXPECT_EQ (events(), Events { &theme });
}

TEST_F (ViewAccessibilityTest, PointRegionsSitOnTheirPointsAndVanishBeyondTheCount)
{
    auto& group = slot (curveSlot);

    // A single point shows slot 0 alone.
    setCurve (curveOf ({ { 1000.0, 1.0, 1.0 } }));
    EXPECT_EQ (text (group), "1 point");
    EXPECT_TRUE (slot (0).isVisible());
    for (int i = 1; i < 6; ++i)
        EXPECT_FALSE (slot (i).isVisible()) << i;

    setCurve (curveOf ({ { 1000.0, 1.0, 1.0 }, { 20.0, 2.0, 1.0 }, { 20000.0, 0.0, 1.0 } }));
    EXPECT_EQ (text (group), "3 points");

    const struct
    {
        juce::Rectangle<int> inGroup;
        double number;
        juce::String readout;
    } points[] = {
        { { 344, 160, 27, 26 }, 100.0, "1.0 kHz  100%  1.0 oct" },
        { { -13, -13, 26, 26 }, 200.0, "20 Hz  200%  1.0 oct" },
        { { 619, 333, 26, 26 }, 0.0, "20 kHz  0%  1.0 oct" },
    };

    for (int i = 0; i < 3; ++i)
    {
        auto& r = slot (i);
        SCOPED_TRACE (r.getTitle());
        EXPECT_TRUE (r.isVisible());
        EXPECT_EQ (r.getBounds(), points[i].inGroup);
        // The value is the point's amount as a percentage, 1.0 giving 100 and 2.0 giving 200; the
        // range tops out at 200 in whole steps.
        EXPECT_DOUBLE_EQ (value (r).getCurrentValue(), points[i].number);
        EXPECT_EQ (text (r), points[i].readout);
        EXPECT_EQ (value (r).getRange().getMaximumValue(), 200.0);
        EXPECT_EQ (value (r).getRange().getInterval(), 1.0);
    }

    // The group sits at (24, 72) in the view: 344 + 24 = 368 and 160 + 72 = 232.
    EXPECT_EQ (inView (slot (0)), (juce::Rectangle<int> { 368, 232, 27, 26 }));

    for (int i = 3; i < 6; ++i)
    {
        EXPECT_FALSE (slot (i).isVisible()) << i;
        // Hidden point regions read 100 with an empty text.
        EXPECT_EQ (value (slot (i)).getCurrentValue(), 100.0);
        EXPECT_TRUE (text (slot (i)).isEmpty());
    }

    std::set<juce::String> titles;
    for (auto* h : walk())
        titles.insert (h->getTitle());
    // Walking reaches only the visible point regions.
    EXPECT_EQ (titles.count ("Curve point 3"), 1u);
    EXPECT_EQ (titles.count ("Curve point 4"), 0u);

    // The point follows its point when the curve changes.
    setCurve (curveOf ({ { 20000.0, 0.0, 1.0 } }));
    EXPECT_EQ (slot (0).getBounds(), (juce::Rectangle<int> { 619, 333, 26, 26 }));
    // Slot 1 hides again once the curve holds a single point.
    EXPECT_FALSE (slot (1).isVisible());
}

TEST_F (ViewAccessibilityTest, PointValuesEditTheCurveAndTellTheHostAtOnce)
{
    setCurve (curveOf ({ { 100.0, 1.0, 1.0 }, { 1000.0, 0.5, 2.0 }, { 5000.0, 1.5, 1.0 } }));
    // Version before the edit, so each edit can be counted.
    const int version = processor.getCurveVersion();
    clear();

    // 250 lies past the 200 maximum and ends at amount 2.0; the point keeps its frequency and
    // width.
    value (slot (1)).setValue (250.0);

    // A point edit reaches the host as one state change, with no gesture.
    EXPECT_EQ (host.log, std::vector<std::string> { "state" });
    const auto edited = processor.getCurve();
    EXPECT_EQ (edited.points[1].amount, 2.0);
    EXPECT_EQ (edited.points[1].freq, 1000.0);
    EXPECT_EQ (edited.points[1].width, 2.0);
    EXPECT_EQ (processor.getCurveVersion(), version + 1);
    EXPECT_EQ (text (slot (1)), "1.0 kHz  200%  2.0 oct");
    // The group is announced first, then every visible point region in slot order, not only the
    // edited one.
    EXPECT_EQ (events(), (Events { &slot (curveSlot), &slot (0), &slot (1), &slot (2) }));

    // The same value again: the host still hears of a finished edit, but nothing changed to announce.
    clear();
    value (slot (1)).setValueAsString ("200%");
    EXPECT_EQ (host.log, std::vector<std::string> { "state" });
    // The version does not move when nothing changed.
    EXPECT_EQ (processor.getCurveVersion(), version + 1);
    EXPECT_TRUE (events().empty());

    // A point region beyond the count does nothing.
    clear();
    value (slot (4)).setValue (10.0);
    EXPECT_TRUE (host.log.empty());
    EXPECT_EQ (processor.getCurveVersion(), version + 1);
    EXPECT_EQ (processor.getCurve().numPoints, 3);
}

TEST_F (ViewAccessibilityTest, HostChangesAreAnnouncedByTheTimerInOrderOnce)
{
    // A change from the host side posts nothing by itself; the next timer tick announces it.
    pelr::test::setPlain (processor.parameters, "mix", 42.0f);
    EXPECT_TRUE (events().empty());
    view->timerCallback();
    EXPECT_EQ (events(), Events { &slot (mixSlot) });
    EXPECT_EQ (text (slot (mixSlot)), "42%");

    clear();
    // A second tick with nothing new stays silent.
    view->timerCallback();
    EXPECT_TRUE (events().empty());

    // Many changes at one tick: in the order of the Snapshot, the curve last with its points.
    pelr::test::setPlain (processor.parameters, "output", -6.0f);
    pelr::test::setPlain (processor.parameters, "amount", 70.0f);
    pelr::test::setPlain (processor.parameters, "bypass", 1.0f);
    pelr::test::setPlain (processor.parameters, "quality", 0.0f);
    processor.setDarkTheme (true);
    processor.setCurve (curveOf ({ { 200.0, 1.2, 1.0 }, { 2000.0, 0.8, 1.0 } }));
    view->timerCallback();
    // Events follow the snapshot's field order, not the order of the changes, and the curve group
    // comes before its changed point regions.
    EXPECT_EQ (events(),
               (Events { &slot (amountSlot), &slot (outputSlot), &slot (bypassSlot), &slot (qualitySlot),
                         &slot (themeSlot), &slot (curveSlot), &slot (0), &slot (1) }));

    // All twelve at one tick, set in another order: still announced in the Snapshot's order.
    clear();
    processor.setCurve (curveOf ({ { 500.0, 1.5, 1.0 } }));
    processor.setDarkTheme (false);
    pelr::test::setPlain (processor.parameters, "character", 1.0f);
    pelr::test::setPlain (processor.parameters, "quality", 1.0f);
    pelr::test::setPlain (processor.parameters, "bypass", 0.0f);
    pelr::test::setPlain (processor.parameters, "delta", 1.0f);
    pelr::test::setPlain (processor.parameters, "autoGain", 0.0f);
    pelr::test::setPlain (processor.parameters, "output", 3.0f);
    pelr::test::setPlain (processor.parameters, "mix", 55.0f);
    pelr::test::setPlain (processor.parameters, "restore", 30.0f);
    pelr::test::setPlain (processor.parameters, "shape", 20.0f);
    pelr::test::setPlain (processor.parameters, "amount", 20.0f);
    view->timerCallback();
    // All twelve in snapshot order: amount, shape, restore, mix, output, auto gain, delta, bypass,
    // character, quality, theme and curve, then the single point region.
    EXPECT_EQ (events(), (Events { &slot (amountSlot), &slot (shapeSlot), &slot (restoreSlot),
                                   &slot (mixSlot), &slot (outputSlot), &slot (autoGainSlot),
                                   &slot (deltaSlot), &slot (bypassSlot), &slot (characterSlot),
                                   &slot (qualitySlot), &slot (themeSlot), &slot (curveSlot), &slot (0) }));
}

TEST_F (ViewAccessibilityTest, ChangesWithinTheFloatToleranceOrOfLatencyAloneAreNotAnnounced)
{
    // A negative output, so the one-ulp case steps a value below zero toward zero.
    pelr::test::setPlain (processor.parameters, "output", -3.5f);
    view->refresh();
    clear();

    // The snapshot the view shows now; each case alters a copy and stores it as the last one
    // announced.
    const auto shown = Access::shown (*view);
    const struct
    {
        const char* what;
        void (*change) (PelloraView::Snapshot&);
        bool announced;
    } cases[] = {
        { "amount by one ulp",
          [] (PelloraView::Snapshot& s) { s.amount = std::nextafter (s.amount, 1000.0f); }, false },
        { "negative output by one ulp",
          [] (PelloraView::Snapshot& s) { s.output = std::nextafter (s.output, 0.0f); }, false },
        { "latency", [] (PelloraView::Snapshot& s) { s.latencyMs += 85; }, false },
        { "amount by a hundredth", [] (PelloraView::Snapshot& s) { s.amount += 0.01f; }, true },
        { "output by a hundredth", [] (PelloraView::Snapshot& s) { s.output -= 0.01f; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clear();
        auto before = shown;
        c.change (before);
        // updateAccessibility compares the shown snapshot with lastAnnounced and posts an event
        // for a field that differs beyond the tolerance.
        Access::lastAnnounced (*view) = before;
        view->updateAccessibility();
        EXPECT_EQ (events().size(), c.announced ? 1u : 0u);
        // Either way lastAnnounced is brought back to the shown snapshot, so a difference is
        // announced only once.
        EXPECT_TRUE (Access::lastAnnounced (*view) == shown);
    }
}

TEST_F (ViewAccessibilityTest, ClicksPassThroughTheRegionsToTheView)
{
    // Each point lies inside a region: Amount, Bypass, the Character group, Theme, the curve and
    // Shape; the view must still receive the click, so the regions take no mouse hits.
    for (auto p : { juce::Point<int> { 808, 222 },
                    { 920, 28 },
                    { 500, 20 },
                    { 900, 570 },
                    { 300, 200 },
                    { 300, 510 } })
        EXPECT_EQ (view->getComponentAt (p), view.get()) << p.toString();
}

// In the editor window as a host shows it: the regions are reached from the window and scale with it.
TEST (ViewAccessibilityInEditor, RegionsAreReachedFromTheWindowAtItsScale)
{
    PelloraProcessor processor;
    // The scale is set before the editor is created, which builds the window at that size.
    processor.setEditorScale (1.5f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    pelr::test::ScopedOnDesktop onDesktop { *editor };
    // 1440 at a scale of 1.5 means 960 pixels unscaled.
    ASSERT_EQ (editor->getWidth(), 1440);

    std::vector<juce::AccessibilityHandler*> found;
    pelr::test::collectHandlers (*editor->getAccessibilityHandler(), found);

    // Keeps only the handlers whose component is a region.
    std::vector<pelr::ui::AccessibleRegion*> regions;
    for (auto* h : found)
        if (auto* r = dynamic_cast<pelr::ui::AccessibleRegion*> (&h->getComponent()))
            regions.push_back (r);

    // Without curve points their six regions are hidden, leaving 18.
    EXPECT_EQ (regions.size(), 18u); // no curve points yet

    const auto amount =
        std::find_if (regions.begin(), regions.end(), [] (auto* r) { return r->getTitle() == "Amount"; });
    ASSERT_NE (amount, regions.end());
    // Amount's place in the view times 1.5: 702, 116 and 212 become 1053, 174 and 318.
    EXPECT_EQ ((*amount)->getScreenBounds() - editor->getScreenPosition(),
               (juce::Rectangle<int> { 1053, 174, 318, 318 }));
}
