/*
 * Builds the accessibility tree for the view and keeps it in step with what the view shows. Each
 * region's model reads and writes parameters, or the curve, through the bridge methods, and calls
 * refresh after every write. The vector regions owns every region. regionSlots gives direct access
 * by slot: curve points take 0 onwards, controls take 6 + their value, and the curve group takes
 * 19. buildAccessibility runs first and creates every region. updateAccessibility then moves the
 * point regions onto their points and sends value-change notifications by comparing shown with
 * lastAnnounced.
 */
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "ui/DrawingKit.h"

#include <cmath>

namespace
{
using Model = pelr::ui::AccessibleRegion::Model;
namespace layout = pelr::ui::layout;

// 19 is the last index of the 20-entry slot array and sits above theme's slot of 17.
constexpr int curveGroupSlot = 19;
constexpr const char* pointHelp = "Drag to move. Scroll to change its width. Double-click to remove.";

/** The region slot of a control: 6 + its value (the curve points take 0 to 5). */
int slotOf (PelloraView::Control c) noexcept
{
    // For example, amount (1) maps to slot 7 and theme (11) maps to slot 17.
    return 6 + static_cast<int> (c);
}

// Gives "1 point" for a count of one and "0 points" or "3 points" otherwise.
juce::String pointCountText (int count)
{
    return juce::String (count) + (count == 1 ? " point" : " points");
}
} // namespace

// The returned pointer stays valid for as long as the view lives, because regions holds
// unique_ptrs: growing the vector moves the pointers, not the regions.
pelr::ui::AccessibleRegion* PelloraView::addRegion (juce::Component& parent, juce::Rectangle<float> bounds,
                                                    const juce::String& title, const juce::String& help,
                                                    pelr::ui::AccessibleRegion::Model model)
{
    auto region = std::make_unique<pelr::ui::AccessibleRegion> (title, help, std::move (model));

    // Bounds come in the view's units; a region inside a group is placed relative to that group.
    auto area = bounds.getSmallestIntegerContainer();

    // This walks from parent up to the view, subtracting each ancestor's position. For the view
    // itself the loop does not run. For a point inside the curve group, the plot's origin is
    // removed.
    for (auto* c = &parent; c != nullptr && c != this; c = c->getParentComponent())
        area -= c->getPosition();

    region->setBounds (area);
    parent.addAndMakeVisible (*region);

    regions.push_back (std::move (region));
    return regions.back().get();
}

// Values are in real units, as returned by getParameterValue. A set either joins a drag's open
// gesture or is wrapped in its own gesture. If the control has no parameter, the Model's default
// minimum and maximum remain.
void PelloraView::addSliderRegion (Control c, juce::Rectangle<float> bounds, const char* title)
{
    Model m;
    m.role = juce::AccessibilityRole::slider;
    m.valueText = [this, c] { return valueText (c); };
    m.value = [this, c] { return static_cast<double> (getParameterValue (c)); };
    m.setValue = [this, c] (double v)
    {
        setParameterWithGesture (c, static_cast<float> (v));
        refresh();
    };

    if (auto* parameter = getParameter (c))
    {
        const auto range = parameter->getNormalisableRange();
        m.minimum = range.start;
        m.maximum = range.end;
    }

    // Output gets 0.5 and every other slider gets 1.
    m.interval = stepFor (c);

    regionSlots[(size_t) slotOf (c)] = addRegion (*this, bounds, title, helpText ({ c, 0 }), std::move (m));
}

// Any value of 0.5 or more reads as on. press writes the opposite end, 0 or 1.
void PelloraView::addToggleRegion (Control c, juce::Rectangle<float> bounds, const char* title)
{
    Model m;
    m.role = juce::AccessibilityRole::toggleButton;
    m.valueText = [this, c] { return juce::String (getParameterValue (c) >= 0.5f ? "on" : "off"); };
    m.isOn = [this, c] { return getParameterValue (c) >= 0.5f; };
    m.press = [this, c]
    {
        setParameterWithGesture (c, getParameterValue (c) >= 0.5f ? 0.0f : 1.0f);
        refresh();
    };

    regionSlots[(size_t) slotOf (c)] = addRegion (*this, bounds, title, helpText ({ c, 0 }), std::move (m));
}

// Creates a group region with two radio-button children, one per segment. Only the group goes into
// regionSlots. The segments are positioned relative to it by addRegion.
void PelloraView::addSwitchRegion (Control c, const pelr::ui::layout::Switch& s, const char* title,
                                   const char* groupHelp, std::function<int()> get,
                                   std::function<void (int)> set)
{
    Model groupModel;
    groupModel.role = juce::AccessibilityRole::group;
    // The index is clamped so that any value outside 0..1 still names segment 0 or 1. s is
    // captured by copy.
    groupModel.valueText = [s, get] { return juce::String (s.segments[juce::jlimit (0, 1, get())].label); };

    auto* group = addRegion (*this, s.bounds(), title, groupHelp, std::move (groupModel));
    regionSlots[(size_t) slotOf (c)] = group;

    for (int i = 0; i < 2; ++i)
    {
        Model m;
        m.role = juce::AccessibilityRole::radioButton;
        m.isOn = [get, i] { return get() == i; };
        m.press = [this, set, i]
        {
            set (i);
            refresh();
        };

        addRegion (*group, s.segmentBounds (i), s.segments[i].label, helpText ({ c, i }), std::move (m));
    }
}

// Must run once, before updateAccessibility, because it fills regionSlots. Character and quality
// are parameters set through a gesture. Theme is not a parameter and goes straight to the
// processor.
void PelloraView::buildAccessibility()
{
    addSliderRegion (Control::amount,
                     layout::circleBounds (layout::amountX, layout::amountY, layout::amountRadius), "Amount");
    addSliderRegion (Control::shape, layout::shapeSlider, "Shape");
    addSliderRegion (Control::restore,
                     layout::circleBounds (layout::knobX[0], layout::knobY, layout::knobRadius), "Restore");
    addSliderRegion (Control::mix, layout::circleBounds (layout::knobX[1], layout::knobY, layout::knobRadius),
                     "Mix");
    addSliderRegion (Control::output,
                     layout::circleBounds (layout::knobX[2], layout::knobY, layout::knobRadius), "Output");

    addToggleRegion (Control::autoGain, layout::autoGainPill, "Auto gain");
    addToggleRegion (Control::delta, layout::deltaPill, "Delta");

    addSwitchRegion (
        Control::character, layout::characterSwitch, "Character", "Clean: transparent, for fixing.",
        [this] { return shown.character; },
        [this] (int i) { setParameterWithGesture (Control::character, static_cast<float> (i)); });
    addSwitchRegion (
        Control::quality, layout::qualitySwitch, "Quality",
        "Live: no latency. The curve is applied smoothed.", [this] { return shown.quality; },
        [this] (int i) { setParameterWithGesture (Control::quality, static_cast<float> (i)); });

    addToggleRegion (Control::bypass,
                     layout::circleBounds (layout::bypassX, layout::bypassY, layout::bypassRadius), "Bypass");

    Model groupModel;
    groupModel.role = juce::AccessibilityRole::group;
    groupModel.valueText = [this] { return pointCountText (curve.numPoints); };
    auto* curveGroup = addRegion (*this, layout::plot, "Thinning curve",
                                  "Double-click to add a point, up to six.", std::move (groupModel));
    regionSlots[curveGroupSlot] = curveGroup;

    // The point regions start with empty bounds; updateAccessibility sizes and shows them. A
    // point's amount of 0 to 2 is exposed as 0 to 200. A slot with no point reports 100 and
    // ignores any set.
    for (int i = 0; i < ThinningCurve::maxPoints; ++i)
    {
        Model m;
        m.role = juce::AccessibilityRole::slider;
        m.minimum = 0.0;
        m.maximum = 200.0;
        m.interval = 1.0;
        m.valueText = [this, i] { return pointReadoutText (i); };
        m.value = [this, i] { return i < curve.numPoints ? 100.0 * curve.points[(size_t) i].amount : 100.0; };
        m.setValue = [this, i] (double v)
        {
            if (i >= curve.numPoints)
                return;

            auto edited = curve;
            // For example, v = 150 gives an amount of 1.5. Values past 200 clamp to 2.
            edited.points[(size_t) i].amount = juce::jlimit (0.0, 2.0, v / 100.0);
            applyCurve (edited);
            // Each accessible edit of a point is a finished edit: the host hears of it at once.
            flushCurveChange();
            refresh();
        };

        regionSlots[(size_t) i] =
            addRegion (*curveGroup, {}, "Curve point " + juce::String (i + 1), pointHelp, std::move (m));
    }

    addSwitchRegion (
        Control::theme, layout::themeSwitch, "Theme", "An ink window, for a dark room.",
        [this] { return shown.darkTheme ? 1 : 0; }, [this] (int i) { processor.setDarkTheme (i == 1); });

    // Setting lastAnnounced to shown here means the first update only places the point regions and
    // announces nothing.
    lastAnnounced = shown;
    updateAccessibility();
}

// Shows a point region only while its index is below numPoints, and places it over its point. It
// then notifies every region whose shown value changed since the last call.
void PelloraView::updateAccessibility()
{
    const int count = curve.numPoints;

    for (int i = 0; i < ThinningCurve::maxPoints; ++i)
    {
        auto* region = regionSlots[(size_t) i];

        if (region == nullptr)
            continue;

        region->setVisible (i < count);

        if (i >= count)
            continue;

        // The 26-unit square centred on the point, relative to the curve group, which covers the plot.
        const auto& point = curve.points[(size_t) i];
        const float left = (layout::xForFrequency (point.freq) - layout::plot.getX()) - 13.0f;
        const float top = (layout::yForAmount (point.amount) - layout::plot.getY()) - 13.0f;
        // Rounding outward keeps the whole square covered. A left edge of 87.4 gives x = 87 and a
        // right edge of ceil(113.4) = 114, so the width is 27.
        const auto x = static_cast<int> (std::floor (left));
        const auto y = static_cast<int> (std::floor (top));

        region->setBounds (x, y, static_cast<int> (std::ceil (left + 26.0f)) - x,
                           static_cast<int> (std::ceil (top + 26.0f)) - y);
    }

    const auto announce = [this] (int slot)
    {
        if (auto* region = regionSlots[(size_t) slot])
            region->notifyValueChanged();
    };

    const auto& now = shown;
    const auto& before = lastAnnounced;

    // Floats are compared with nearlyEqual, so differences too small to read do not cause an
    // announcement, unlike Snapshot's exact ==.
    if (!pelr::ui::nearlyEqual (now.amount, before.amount))
        announce (slotOf (Control::amount));
    if (!pelr::ui::nearlyEqual (now.shape, before.shape))
        announce (slotOf (Control::shape));
    if (!pelr::ui::nearlyEqual (now.restore, before.restore))
        announce (slotOf (Control::restore));
    if (!pelr::ui::nearlyEqual (now.mix, before.mix))
        announce (slotOf (Control::mix));
    if (!pelr::ui::nearlyEqual (now.output, before.output))
        announce (slotOf (Control::output));
    if (now.autoGain != before.autoGain)
        announce (slotOf (Control::autoGain));
    if (now.delta != before.delta)
        announce (slotOf (Control::delta));
    if (now.bypass != before.bypass)
        announce (slotOf (Control::bypass));
    if (now.character != before.character)
        announce (slotOf (Control::character));
    if (now.quality != before.quality)
        announce (slotOf (Control::quality));
    if (now.darkTheme != before.darkTheme)
        announce (slotOf (Control::theme));

    // A new curve version re-announces the group's point count and every visible point.
    if (now.curveVersion != before.curveVersion)
    {
        announce (curveGroupSlot);

        for (int i = 0; i < count; ++i)
            announce (i);
    }

    lastAnnounced = shown;
}
