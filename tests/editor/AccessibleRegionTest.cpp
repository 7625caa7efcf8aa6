/*
 * Tests AccessibleRegion, a component that is invisible to the mouse and keyboard and exposes to
 * accessibility clients only what its Model holds: role, title, help, value text, number, range,
 * checked state and press actions. Each test fills a Model and places a region with it in a window
 * kept on the desktop, then reads the result through the handler the framework gives that region.
 * The tests check that values set from outside are clamped to the Model's ends, that value texts
 * are parsed, that read-only regions drop writes, that value-change notices are posted only when a
 * handler exists, and that each region keeps its own copy of the Model.
 */
#include "ui/AccessibleRegion.h"
#include "AccessibilityTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using pelr::ui::AccessibleRegion;

namespace
{
// A minus character built from a single code point, so the parsing test can check that it is
// accepted alongside the ASCII hyphen.
const juce::String minus = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));

/** A window with regions in it, as the view holds them, so that the framework gives out their handlers. */
struct RegionFixture : ::testing::Test
{
    // 400 by 300 matches the bounds of the full-window region in the first test, so points such as
    // (200, 150) and (5, 5) fall inside it.
    RegionFixture() { window.setSize (400, 300); }

    // The Model is taken by value and moved into the region. The vector owns every region, so the
    // returned reference stays valid until the fixture is destroyed.
    AccessibleRegion& add (const juce::String& title, const juce::String& help, AccessibleRegion::Model m,
                           juce::Rectangle<int> bounds = { 10, 10, 100, 40 })
    {
        regions.push_back (std::make_unique<AccessibleRegion> (title, help, std::move (m)));
        regions.back()->setBounds (bounds);
        // Without a parent on the desktop the framework gives no handler, as the test of loose
        // regions shows.
        window.addAndMakeVisible (*regions.back());
        return *regions.back();
    }

    // The EXPECT only records a failure when no handler is given; it does not stop the test.
    static juce::AccessibilityHandler& handlerOf (AccessibleRegion& r)
    {
        auto* h = r.getAccessibilityHandler();
        EXPECT_NE (h, nullptr);
        return *h;
    }

    // Members are destroyed in reverse order: onDesktop goes first, then the regions while their
    // parent window still exists, then the window.
    juce::Component window;
    std::vector<std::unique_ptr<AccessibleRegion>> regions;
    // Declared last, so it is built only once the window exists.
    pelr::test::ScopedOnDesktop onDesktop { window };
};

using AccessibleRegionTest = RegionFixture;

/** A slider's Model over a plain number, recording every value it is given. */
struct NumberModel
{
    // Read by both the value and valueText callbacks, so a set is seen by the next read.
    double current = 0.0;
    std::vector<double> received;

    // The callbacks capture this, so the Model is only usable while this NumberModel lives.
    AccessibleRegion::Model make (double lo, double hi, double step)
    {
        AccessibleRegion::Model m;
        m.role = juce::AccessibilityRole::slider;
        // Shows one decimal place: for example, 12.5 reads as "12.5".
        m.valueText = [this] { return juce::String (current, 1); };
        m.value = [this] { return current; };
        m.setValue = [this] (double v)
        {
            received.push_back (v);
            current = v;
        };
        m.minimum = lo;
        m.maximum = hi;
        m.interval = step;
        return m;
    }
};
} // namespace

TEST_F (AccessibleRegionTest, RegionIsInvisibleToMouseAndKeyboardAndTakesTitleAndHelp)
{
    AccessibleRegion::Model m;
    m.role = juce::AccessibilityRole::group;
    auto& region = add ("Thinning curve", "Double-click to add a point, up to six.", m, { 0, 0, 400, 300 });

    EXPECT_EQ (region.getTitle(), "Thinning curve");
    EXPECT_EQ (region.getHelpText(), "Double-click to add a point, up to six.");
    EXPECT_TRUE (region.getDescription().isEmpty());
    EXPECT_FALSE (region.getWantsKeyboardFocus());
    EXPECT_FALSE (region.getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (region.isOpaque());

    // Both start true, so the false results can only come from the call.
    bool clicksSelf = true, clicksChildren = true;
    region.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);

    // The region covers the whole window, yet a click anywhere lands on the window beneath it.
    EXPECT_EQ (window.getComponentAt (juce::Point<int> { 200, 150 }), &window);
    // The global lookup at a corner must also pass through the region to the window.
    EXPECT_EQ (
        juce::Desktop::getInstance().findComponentAt (window.localPointToGlobal (juce::Point<int> { 5, 5 })),
        &window);

    auto& h = handlerOf (region);
    EXPECT_EQ (h.getRole(), juce::AccessibilityRole::group);
    EXPECT_EQ (h.getTitle(), "Thinning curve");
    EXPECT_EQ (h.getHelp(), "Double-click to add a point, up to six.");
    EXPECT_TRUE (h.getDescription().isEmpty());
    EXPECT_EQ (h.getValueInterface(), nullptr);
    EXPECT_EQ (h.getTextInterface(), nullptr);
    EXPECT_EQ (h.getTableInterface(), nullptr);
    EXPECT_EQ (h.getCellInterface(), nullptr);
    EXPECT_FALSE (h.getActions().contains (juce::AccessibilityActionType::press));
    EXPECT_FALSE (h.getActions().contains (juce::AccessibilityActionType::toggle));
    // The region keeps the framework's default state and adds only what its Model asks for; with
    // no isOn callback it is not checkable.
    EXPECT_TRUE (h.getCurrentState().isFocusable()); // the framework's own state is kept
    EXPECT_FALSE (h.getCurrentState().isCheckable());
}

// The three shapes of Model that the view builds besides sliders.
TEST_F (AccessibleRegionTest, GroupRadioAndToggleOfferWhatTheirModelsHold)
{
    AccessibleRegion::Model group;
    group.role = juce::AccessibilityRole::group;
    group.valueText = [] { return juce::String ("3 points"); };

    // Captured by reference, so changing these later changes what the handlers report when they
    // are next queried.
    bool radioOn = false, toggleOn = true;
    int radioPresses = 0, togglePresses = 0;

    AccessibleRegion::Model radio;
    radio.role = juce::AccessibilityRole::radioButton;
    radio.isOn = [&] { return radioOn; };
    radio.press = [&] { ++radioPresses; };

    AccessibleRegion::Model toggle;
    toggle.role = juce::AccessibilityRole::toggleButton;
    toggle.valueText = [&] { return juce::String (toggleOn ? "on" : "off"); };
    toggle.isOn = [&] { return toggleOn; };
    toggle.press = [&] { ++togglePresses; };

    auto& groupHandler = handlerOf (add ("Quality", "", group));
    auto& radioHandler = handlerOf (add ("HQ", "", radio));
    auto& toggleHandler = handlerOf (add ("Delta", "", toggle));

    // Group with a text: a read-only value that reads 0 with no range, no actions, not checkable.
    auto* gv = groupHandler.getValueInterface();
    ASSERT_NE (gv, nullptr);
    EXPECT_TRUE (gv->isReadOnly());
    // With no value callback the number reads 0. The text comes only from valueText.
    EXPECT_EQ (gv->getCurrentValue(), 0.0);
    EXPECT_EQ (gv->getCurrentValueAsString(), "3 points");
    EXPECT_FALSE (gv->getRange().isValid());
    EXPECT_FALSE (groupHandler.getActions().contains (juce::AccessibilityActionType::press));
    EXPECT_FALSE (groupHandler.getCurrentState().isCheckable());

    // Radio button: no value at all; checkable, checked exactly while isOn says so; press and toggle both press.
    EXPECT_EQ (radioHandler.getRole(), juce::AccessibilityRole::radioButton);
    EXPECT_EQ (radioHandler.getValueInterface(), nullptr);
    EXPECT_TRUE (radioHandler.getCurrentState().isCheckable());
    EXPECT_FALSE (radioHandler.getCurrentState().isChecked());
    radioOn = true;
    EXPECT_TRUE (radioHandler.getCurrentState().isChecked());
    // Both press and toggle run the Model's press, which gives a count of 2. Focus is not offered,
    // so invoking it returns false.
    EXPECT_TRUE (radioHandler.getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (radioHandler.getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (radioHandler.getActions().invoke (juce::AccessibilityActionType::focus));
    EXPECT_EQ (radioPresses, 2);

    // Toggle: a read-only text value with no number or range, checkable, both actions.
    auto* tv = toggleHandler.getValueInterface();
    ASSERT_NE (tv, nullptr);
    EXPECT_TRUE (tv->isReadOnly());
    EXPECT_EQ (tv->getCurrentValue(), 0.0);
    EXPECT_EQ (tv->getCurrentValueAsString(), "on");
    EXPECT_FALSE (tv->getRange().isValid());
    EXPECT_TRUE (toggleHandler.getCurrentState().isCheckable());
    EXPECT_TRUE (toggleHandler.getCurrentState().isChecked());
    toggleOn = false;
    EXPECT_EQ (tv->getCurrentValueAsString(), "off");
    EXPECT_FALSE (toggleHandler.getCurrentState().isChecked());
    toggleHandler.getActions().invoke (juce::AccessibilityActionType::toggle);
    toggleHandler.getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (togglePresses, 2);

    // A value set on a read-only region is dropped without calling anything.
    tv->setValue (1.0);
    tv->setValueAsString ("1");
    EXPECT_EQ (togglePresses, 2);
    EXPECT_FALSE (toggleOn);
}

TEST_F (AccessibleRegionTest, SliderValueIsRangedAndClampedToItsEnds)
{
    NumberModel number;
    number.current = 12.5;
    auto& h = handlerOf (add ("Output", "", number.make (-24.0, 36.0, 0.5)));

    auto* v = h.getValueInterface();
    ASSERT_NE (v, nullptr);
    EXPECT_FALSE (v->isReadOnly());
    EXPECT_EQ (v->getCurrentValue(), 12.5);
    EXPECT_EQ (v->getCurrentValueAsString(), "12.5");
    const auto range = v->getRange();
    ASSERT_TRUE (range.isValid());
    EXPECT_EQ (range.getMinimumValue(), -24.0);
    EXPECT_EQ (range.getMaximumValue(), 36.0);
    EXPECT_EQ (range.getInterval(), 0.5);
    EXPECT_FALSE (h.getActions().contains (juce::AccessibilityActionType::press));
    EXPECT_FALSE (h.getCurrentState().isCheckable());

    // Out-of-range values become the nearer end, including minus infinity. 3.25 is not a multiple
    // of the 0.5 step but passes unchanged, so the value is clamped but not snapped to the
    // interval.
    const struct
    {
        double given, passed;
    } cases[] = { { -30.0, -24.0 }, { -24.0001, -24.0 },
                  { -24.0, -24.0 }, { 3.25, 3.25 },
                  { 36.0, 36.0 },   { 36.0001, 36.0 },
                  { 1.0e9, 36.0 },  { -std::numeric_limits<double>::infinity(), -24.0 } };

    for (const auto& c : cases)
    {
        number.received.clear();
        v->setValue (c.given);
        // Each set must give exactly one call, with the value already clamped.
        ASSERT_EQ (number.received.size(), 1u) << c.given;
        EXPECT_EQ (number.received[0], c.passed) << c.given;
    }

    // Not a number: nothing to clamp, so nothing is set.
    number.received.clear();
    // NaN fails every comparison, so there is nothing it could be clamped to.
    v->setValue (std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (number.received.empty());
}

// Texts are parsed and then clamped like numbers. "150%" passes 100, and the long minus with "40
// dB" passes -24. Units, a leading plus and surrounding spaces are accepted. Texts with no digit,
// and "nan 1", set nothing.
TEST_F (AccessibleRegionTest, ValueTextsAreParsedWithEitherMinusAndIgnoredWithoutADigit)
{
    NumberModel percent, decibels;
    auto& pv = *handlerOf (add ("Mix", "", percent.make (0.0, 100.0, 1.0))).getValueInterface();
    auto& dv = *handlerOf (add ("Output", "", decibels.make (-24.0, 36.0, 0.5))).getValueInterface();

    const struct
    {
        juce::AccessibilityValueInterface& value;
        NumberModel& model;
        juce::String text;
        bool sets;
        double passed;
    } cases[] = {
        { pv, percent, "50%", true, 50.0 },
        { pv, percent, "150%", true, 100.0 },
        { pv, percent, " 7.5 ", true, 7.5 },
        { pv, percent, "half", false, 0.0 },
        { pv, percent, "", false, 0.0 },
        { pv, percent, "%-.", false, 0.0 },
        { dv, decibels, minus + "3.5 dB", true, -3.5 },
        { dv, decibels, "-3.5 dB", true, -3.5 },
        { dv, decibels, "+12.3 dB", true, 12.3 },
        { dv, decibels, minus + "40 dB", true, -24.0 },
        { dv, decibels, minus + " dB", false, 0.0 },
        { dv, decibels, "nan 1", false, 0.0 },
        { dv, decibels, minus + "inf 1", true, -24.0 },
    };

    for (const auto& c : cases)
    {
        // Clearing the model of this case only, so an unexpected call to the other model would not
        // be noticed here.
        c.model.received.clear();
        c.value.setValueAsString (c.text);

        if (c.sets)
        {
            ASSERT_EQ (c.model.received.size(), 1u) << c.text;
            // A tolerant comparison, because parsed decimals such as 12.3 may differ from the
            // literal in the last bits.
            EXPECT_DOUBLE_EQ (c.model.received[0], c.passed) << c.text;
        }
        else
        {
            EXPECT_TRUE (c.model.received.empty()) << c.text;
        }
    }
}

// setValue is present, so the region is writable. Without a value callback it reports no range
// even though minimum and maximum are set.
TEST_F (AccessibleRegionTest, ValueWithoutNumberReadsZeroAndHasNoRangeButCanStillBeSet)
{
    std::vector<double> received;
    AccessibleRegion::Model m;
    m.role = juce::AccessibilityRole::slider;
    m.valueText = [] { return juce::String ("some"); };
    m.setValue = [&] (double v) { received.push_back (v); };
    m.minimum = 0.0;
    m.maximum = 10.0;

    auto& v = *handlerOf (add ("x", "", m)).getValueInterface();
    EXPECT_FALSE (v.isReadOnly());
    EXPECT_EQ (v.getCurrentValue(), 0.0);
    EXPECT_FALSE (v.getRange().isValid());
    // The ends still clamp: 20 becomes 10.
    v.setValue (20.0);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0], 10.0);
}

TEST_F (AccessibleRegionTest, ValueChangedIsPostedOnlyThroughAHandler)
{
    NumberModel number;
    auto& inWindow = add ("Mix", "", number.make (0.0, 100.0, 1.0));
    // Never added to a parent, so it cannot be given a handler.
    AccessibleRegion loose ("Loose", "", number.make (0.0, 100.0, 1.0));

    // Clearing first, so the counts below come from this test only.
    pelr::test::clearAccessibilityEvents();

    // Not inside a window: the framework gives no handler, so nothing is posted and nothing fails.
    loose.notifyValueChanged();
    EXPECT_EQ (loose.getAccessibilityHandler(), nullptr);
    EXPECT_TRUE (pelr::test::valueChangedEvents().empty());

    inWindow.notifyValueChanged();
    inWindow.notifyValueChanged();
    // Two notifications give two events, and both belong to the region in the window.
    EXPECT_EQ (pelr::test::valueChangedCount (inWindow), 2);
    EXPECT_EQ (pelr::test::valueChangedEvents().size(), 2u);
}

// The Model is the region's own copy: the caller's original may go, the region keeps working.
TEST_F (AccessibleRegionTest, RegionKeepsItsOwnCopyOfTheModel)
{
    int presses = 0;
    AccessibleRegion* region = nullptr;
    {
        // The callbacks capture this shared counter by value, so it outlives the block once the
        // region holds a copy of the lambdas.
        auto counter = std::make_shared<int> (0);
        AccessibleRegion::Model m;
        m.role = juce::AccessibilityRole::toggleButton;
        m.isOn = [counter] { return *counter > 0; };
        m.press = [counter, &presses]
        {
            ++*counter;
            ++presses;
        };
        region = &add ("Bypass", "", m);
        // Clearing the caller's Model after add shows that the region does not refer back to it.
        m = {};
    }

    auto& h = handlerOf (*region);
    // The counter is 0, so the region is not checked; after one press it is 1, so the region is
    // checked.
    EXPECT_FALSE (h.getCurrentState().isChecked());
    h.getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (presses, 1);
    EXPECT_TRUE (h.getCurrentState().isChecked());
}
