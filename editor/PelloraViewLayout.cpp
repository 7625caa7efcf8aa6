/*
 * Converts between plot coordinates and frequency or amount, and finds which control lies under a
 * point. controlAt tests the controls in a fixed order, and the first match wins. The plot is
 * tested last, where the nearest curve point within reach takes the hit before the bare plot does.
 * controlBounds gives the rectangle that a hit covers; for a curve point it includes the room its
 * readout takes.
 */
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

#include <cmath>

namespace layout = pelr::ui::layout;

namespace
{
// The plot's frequency span. frequencyForX clamps to it; xForFrequency does not.
constexpr double minFrequency = 20.0;
constexpr double maxFrequency = 20000.0;

/** Single-precision distance, so that a point exactly on a circle's rim counts as inside. */
bool withinCircle (juce::Point<float> p, float cx, float cy, float radius) noexcept
{
    return std::hypot (p.x - cx, p.y - cy) <= radius;
}

/** The segment of a two-segment switch under p: 0, 1 or -1 for neither. */
int switchSegmentAt (const layout::Switch& s, juce::Point<float> p) noexcept
{
    // Segment 0 is tested first, so it wins wherever the two segments overlap.
    if (s.segmentBounds (0).contains (p))
        return 0;

    if (s.segmentBounds (1).contains (p))
        return 1;

    return -1;
}
} // namespace

//==============================================================================
// The plot's axes: the ratios are rounded to single precision before they are scaled, so that every user of
// the mappings lands on the same float.
float pelr::ui::layout::xForFrequency (double frequencyHz) noexcept
{
    // The fraction of the plot's octaves above 20 Hz: 20 Hz gives 0, the plot's left edge.
    // Frequencies below 20 Hz land left of the plot.
    const auto q =
        static_cast<float> (std::log2 (frequencyHz / minFrequency) / static_cast<double> (plotOctaves));
    return plot.getX() + plot.getWidth() * q;
}

float pelr::ui::layout::yForAmount (double amount) noexcept
{
    // Amount 2 maps to the top, 1 to the middle and 0 to the bottom. Values outside 0–2 are not
    // clamped.
    const auto q = static_cast<float> (1.0 - amount / 2.0);
    return plot.getY() + plot.getHeight() * q;
}

double pelr::ui::layout::frequencyForX (float x) noexcept
{
    const float dx = x - plot.getX();
    // The inverse of xForFrequency. Clamping pins a drag past either edge to 20 Hz or 20 kHz.
    const double f = minFrequency * std::exp2 (static_cast<double> (dx) * plotOctaves / plot.getWidth());
    return juce::jlimit (minFrequency, maxFrequency, f);
}

double pelr::ui::layout::amountForY (float y) noexcept
{
    const float q = (y - plot.getY()) / plot.getHeight();
    // For example, y at the plot's middle gives q = 0.5 and an amount of 1.0. Above the top or
    // below the bottom, the amount clamps to 2 or 0.
    return juce::jlimit (0.0, 2.0, 2.0 * (1.0 - static_cast<double> (q)));
}

//==============================================================================
PelloraView::Hit PelloraView::controlAt (juce::Point<float> p) const
{
    // Order matters: a point inside two controls' areas goes to the one tested first.
    if (const int segment = switchSegmentAt (layout::characterSwitch, p); segment >= 0)
        return { Control::character, segment };

    if (const int segment = switchSegmentAt (layout::qualitySwitch, p); segment >= 0)
        return { Control::quality, segment };

    if (layout::deltaPill.contains (p))
        return { Control::delta, 0 };

    if (withinCircle (p, layout::bypassX, layout::bypassY, layout::bypassRadius))
        return { Control::bypass, 0 };

    if (withinCircle (p, layout::amountX, layout::amountY, layout::amountRadius))
        return { Control::amount, 0 };

    // The order matches knobX's indices.
    const Control knobs[] = { Control::restore, Control::mix, Control::output };
    for (int k = 0; k < 3; ++k)
        if (withinCircle (p, layout::knobX[k], layout::knobY, layout::knobRadius))
            return { knobs[k], 0 };

    if (layout::autoGainPill.contains (p))
        return { Control::autoGain, 0 };

    if (layout::shapeSlider.contains (p))
        return { Control::shape, 0 };

    if (const int segment = switchSegmentAt (layout::themeSwitch, p); segment >= 0)
        return { Control::theme, segment };

    // Tested after every other control, so any control overlapping the plot takes the hit first.
    if (layout::plot.contains (p))
    {
        // Strictly nearer only: a point exactly at the reach is missed, and of two at one distance the lower
        // index keeps the hit.
        float best = 13.0f;
        int found = -1;

        for (int i = 0; i < curve.numPoints; ++i)
        {
            const auto& point = curve.points[(size_t) i];
            // The distance is measured to the handle's drawn centre, in view units, with the same
            // mappings the painter uses.
            const float d = std::hypot (p.x - layout::xForFrequency (point.freq),
                                        p.y - layout::yForAmount (point.amount));
            if (d < best)
            {
                found = i;
                best = d;
            }
        }

        if (found >= 0)
            return { Control::curvePoint, found };

        // Empty plot area, with no point within reach.
        return { Control::plot, 0 };
    }

    // Outside every control, the default Hit is returned.
    return {};
}

std::optional<juce::Rectangle<float>> PelloraView::controlBounds (Hit h) const
{
    // Any non-zero index selects the second segment.
    const int segment = h.index == 0 ? 0 : 1;

    switch (h.control)
    {
        case Control::amount:
            return juce::Rectangle<float> { 724.0f, 138.0f, 168.0f, 228.0f };
        case Control::restore:
            // Each knob's box is 64 units wide and centred on its knobX, from y = 396 to 498.
            return juce::Rectangle<float> { layout::knobX[0] - 32.0f, 396.0f, 64.0f, 102.0f };
        case Control::mix:
            return juce::Rectangle<float> { layout::knobX[1] - 32.0f, 396.0f, 64.0f, 102.0f };
        case Control::output:
            return juce::Rectangle<float> { layout::knobX[2] - 32.0f, 396.0f, 64.0f, 102.0f };
        case Control::shape:
            return layout::shapeSlider;
        case Control::autoGain:
            return layout::autoGainPill;
        case Control::delta:
            return layout::deltaPill;
        case Control::bypass:
            return juce::Rectangle<float> { 902.0f, 10.0f, 36.0f, 36.0f };
        case Control::character:
            return layout::characterSwitch.segmentBounds (segment);
        case Control::quality:
            return layout::qualitySwitch.segmentBounds (segment);
        case Control::theme:
            return layout::themeSwitch.segmentBounds (segment);

        case Control::curvePoint:
        {
            // The index may be stale if the curve has lost points since the hit was taken.
            if (h.index < 0 || h.index >= curve.numPoints)
                return std::nullopt;

            const auto& point = curve.points[(size_t) h.index];
            const float x = layout::xForFrequency (point.freq);
            const float y = layout::yForAmount (point.amount);
            // Near the plot's top the readout sits below the point, so the anchor reaches down to cover it.
            const float height = y < 118.0f ? 53.0f : 24.0f;
            return juce::Rectangle<float> { x - 12.0f, y - 12.0f, 24.0f, height };
        }

        // A bare plot and no control have no bounds.
        case Control::none:
        case Control::plot:
            break;
    }

    return std::nullopt;
}
