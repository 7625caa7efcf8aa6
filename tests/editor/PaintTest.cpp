// Pixel probes on the view painted by the software renderer: the analyser's grid and comb, the curve and its
// points, the controls and the tooltip, at known coordinates in both themes.

#include "PaintTestSupport.h"
#include "PlotAxes.h"
#include "ui/DrawingKit.h"

#include <cmath>
#include <vector>

using pelr::test::blended;
using pelr::test::colourDistance;
using pelr::test::PaintedView;
using pelr::test::pixelAt;
using pelr::test::probeColours;

namespace
{
using pelr::test::plot::octaves;
using pelr::test::plot::xOf;
using pelr::test::plot::yOfAmount;
using pelr::test::plot::yOfLevel;

float columnX (int j)
{
    return (float) (24.0 + (j + 0.5) * 632.0 / 120.0);
}

juce::Point<float> polar (float cx, float cy, float r, float degrees)
{
    const double t = degrees * juce::MathConstants<double>::pi / 180.0;
    return { (float) (cx + r * std::sin (t)), (float) (cy - r * std::cos (t)) };
}

/** Where a text drawn at x with an alignment code starts, as the drawing kit places it. */
float textLeft (const juce::Font& font, const juce::String& text, float x, int align)
{
    const float w = pelr::ui::textWidth (font, text);
    return align == 0 ? x : align == 1 ? x - w / 2.0f : x - w;
}

/** Over an area of two renders: the pixels that count as ink, and the pixels where the two differ. */
struct AreaComparison
{
    int inked = 0, different = 0;
};

template <typename IsInk>
AreaComparison compareArea (const juce::Image& image, const juce::Image& reference, juce::Rectangle<int> area,
                            IsInk isInk)
{
    AreaComparison result;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            result.inked += isInk (x, y) ? 1 : 0;
            result.different += image.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
        }
    return result;
}

#define EXPECT_COLOUR(actual, expected, tolerance)                                                           \
 EXPECT_LE (colourDistance ((actual), (expected)), (tolerance))                                              \
     << "got " << (actual).toDisplayString (false) << ", expected " << (expected).toDisplayString (false)
} // namespace

TEST (Paint, GroundAndFrameInBothThemesAtBothScales)
{
    for (const bool dark : { false, true })
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (testing::Message() << (dark ? "dark" : "light") << " at " << scale);
            PaintedView v;
            v.shown().darkTheme = dark;
            const auto c = probeColours (dark);
            const auto image = v.render (scale);

            EXPECT_COLOUR (pixelAt (image, scale, 680.0f, 300.0f), c.ground, 0);
            EXPECT_COLOUR (pixelAt (image, scale, 400.0f, 580.0f), c.ground, 0);

            // The frame's 1.5-unit line is centred on the edges 72 and 440: at scale 2 whole pixels lie in it;
            // at scale 1 the pixel row 71 is three quarters covered.
            if (scale == 2.0f)
            {
                EXPECT_COLOUR (pixelAt (image, scale, 600.0f, 71.6f), c.text, 0);
                EXPECT_COLOUR (pixelAt (image, scale, 600.0f, 440.1f), c.text, 0);
                EXPECT_COLOUR (pixelAt (image, scale, 23.6f, 300.0f), c.text, 0);
                EXPECT_COLOUR (pixelAt (image, scale, 656.1f, 300.0f), c.text, 0);
            }
            else
            {
                EXPECT_COLOUR (pixelAt (image, scale, 600.0f, 71.0f), blended (c.ground, c.text, 191), 3);
                EXPECT_COLOUR (pixelAt (image, scale, 600.0f, 70.0f), c.ground, 0);
            }
        }
}

TEST (Paint, HairlineIsOnePhysicalPixelButNeverUnderOneUnit)
{
    const struct
    {
        float scale, hairline, gridLine;
    } cases[] = { { 0.75f, 1.0f / 0.75f, 1.0f / 0.75f }, { 1.0f, 1.0f, 1.0f }, { 2.0f, 0.5f, 1.0f } };

    for (const auto& k : cases)
    {
        PaintedView v;
        v.render (k.scale);
        EXPECT_NEAR (PelloraViewTestAccess::hairline (v.view), k.hairline, 1e-5f) << k.scale;
        EXPECT_NEAR (v.view.lineWidth (1.0f), k.gridLine, 1e-5f) << k.scale;
    }
}

TEST (Paint, GridLineCoversOnePhysicalPixelOrOneUnit)
{
    // How much of the 1 kHz line's colour the pixels across it hold, summed: the line's width in pixels.
    const struct
    {
        float scale, pixels;
    } cases[] = { { 0.75f, 1.0f }, { 1.0f, 1.0f }, { 2.0f, 2.0f } };

    const auto c = probeColours (false);
    const auto channelSum = [] (juce::Colour k) { return k.getRed() + k.getGreen() + k.getBlue(); };
    const float span = (float) (channelSum (c.ground) - channelSum (c.grid));

    for (const auto& k : cases)
    {
        PaintedView v;
        const auto image = v.render (k.scale);
        const int row = (int) (300.0f * k.scale), centre = (int) (xOf (1000.0) * k.scale);
        float covered = 0.0f;

        for (int x = centre - 3; x <= centre + 3; ++x)
            covered += (float) (channelSum (c.ground) - channelSum (image.getPixelAt (x, row))) / span;

        EXPECT_NEAR (covered, k.pixels, 0.1f) << k.scale;
    }
}

TEST (Paint, GridLinesAtOneAndTwoKilohertz)
{
    for (const bool dark : { false, true })
    {
        PaintedView v;
        v.shown().darkTheme = dark;
        const auto c = probeColours (dark);
        const auto image = v.render (2.0f);

        // 1 kHz at x 381.92, full grid colour, one unit (two pixels) wide at a pixel scale of 2.
        const float x1k = xOf (1000.0);
        EXPECT_NEAR (x1k, 381.916f, 0.001f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, x1k - 0.3f, 300.0f), c.grid, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, x1k - 1.0f, 300.0f), c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, x1k + 1.0f, 300.0f), c.ground, 0);

        // 2 kHz at x 445.33 in the grid colour at alpha 140.
        const float x2k = xOf (2000.0);
        EXPECT_NEAR (x2k, 445.333f, 0.001f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, x2k, 300.0f), blended (c.ground, c.grid, 140), 2);

        // The -24 dB line is dashed 2 on, 4 off from the plot's left edge.
        const float y24 = yOfLevel (-24.0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 25.0f, y24), c.grid, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 28.0f, y24), c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 31.0f, y24), c.grid, 0);
    }
}

TEST (Paint, LevelLinesAreTheKitsDashedLines)
{
    // The dashed level lines at -72, -48, -24 and 0 dB, 1 unit wide, dash 2, gap 4, pixel for pixel as the
    // drawing kit draws them one by one on the ground.
    for (const float scale : { 1.0f, 2.0f })
    {
        PaintedView v;
        const auto c = probeColours (false);
        const auto image = v.render (scale);

        juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true,
                               juce::SoftwareImageType());
        {
            juce::Graphics g (reference);
            g.fillAll (c.ground);
            g.addTransform (juce::AffineTransform::scale (scale));
            for (const double db : { -72.0, -48.0, -24.0, 0.0 })
                pelr::ui::drawDashedLine (g, 24.0f, yOfLevel (db), 656.0f, yOfLevel (db), c.grid, 1.0f, 2.0f,
                                          4.0f);
        }

        const auto nearFrequencyLine = [] (float x)
        {
            for (const double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
                if (std::abs (x - xOf (hz)) < 1.5f)
                    return true;
            return false;
        };

        int compared = 0, different = 0;

        for (const double db : { -72.0, -48.0, -24.0, 0.0 })
            for (int py = (int) ((yOfLevel (db) - 1.0f) * scale);
                 py <= (int) ((yOfLevel (db) + 1.0f) * scale); ++py)
                for (int px = (int) (25.0f * scale); px < (int) (655.0f * scale); ++px)
                    if (!nearFrequencyLine ((px + 0.5f) / scale))
                    {
                        ++compared;
                        different += image.getPixelAt (px, py) != reference.getPixelAt (px, py) ? 1 : 0;
                    }

        EXPECT_GT (compared, 1000);
        EXPECT_EQ (different, 0) << scale;
    }
}

TEST (Paint, FrequencyLabelsAreCentredUnderTheirLines)
{
    PaintedView v;
    const auto c = probeColours (false);
    const auto image = v.render (2.0f);

    for (const double hz : { 50.0, 100.0, 1000.0, 10000.0 })
    {
        const float x = xOf (hz);
        int ink = 0;
        double sumX = 0.0;

        for (int py = 2 * 420; py < 2 * 438; ++py)
            for (int px = (int) (2 * (x - 20.0f)); px < (int) (2 * (x + 20.0f)); ++px)
                if (colourDistance (image.getPixelAt (px, py), c.ground) > 60)
                {
                    ++ink;
                    sumX += (px + 0.5) / 2.0;
                }

        ASSERT_GT (ink, 10) << hz;
        EXPECT_NEAR (sumX / ink, x, 2.5) << hz;
    }
}

namespace
{
/** Columns 0..49: the original at -20 dB over the result at -30 dB; elsewhere both at -30 dB, but for
    column 80, where the result lies above the original at -10 dB. */
void setCombState (PaintedView& v)
{
    v.setBands (-30.0f, -30.0f);

    for (int j = 0; j < 50; ++j)
        v.processor.analyser.originalBands[j] = -20.0f;

    v.processor.analyser.resultBands[80] = -10.0f;
}
} // namespace

TEST (Paint, CombLooksNormalDeltaAndBypassed)
{
    const struct
    {
        bool delta, bypass;
    } states[] = { { false, false }, { true, false }, { false, true }, { true, true } };

    for (const bool dark : { false, true })
        for (const auto& state : states)
        {
            SCOPED_TRACE (testing::Message() << (dark ? "dark" : "light") << " delta " << state.delta
                                             << " bypass " << state.bypass);
            PaintedView v;
            setCombState (v);
            v.shown().darkTheme = dark;
            v.shown().delta = state.delta;
            v.shown().bypass = state.bypass;
            const auto c = probeColours (dark);
            const auto ink = c.text; // result, original, removed and body all share the text colour
            const auto image = v.render (2.0f);
            const bool deltaShown = state.delta && !state.bypass;

            // Body: a bar 2.6 wide from the result level down, at alpha 41 (light, 0.16) or 51 (dark, 0.2).
            const auto body = blended (c.ground, ink, dark ? 51 : 41);
            EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (80), 300.0f), body, 2);
            EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (80) + 2.3f, 300.0f), c.ground, 0);
            // Column 80's result lies above its original: a bar, but no removed segment.
            EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (80), 165.0f), body, 2);

            // Removed segments only where the original lies above the result: 2.6 wide in the hand colour
            // with Delta, one unit in the removed colour without, none when bypassed.
            const auto segment = pixelAt (image, 2.0f, columnX (10), 185.0f);
            const auto segmentEdge = pixelAt (image, 2.0f, columnX (10) - 1.1f, 185.0f);

            if (state.bypass)
            {
                EXPECT_COLOUR (segment, c.ground, 0);
                EXPECT_COLOUR (segmentEdge, c.ground, 0);
            }
            else if (state.delta)
            {
                EXPECT_COLOUR (segment, c.hand, 0);
                EXPECT_COLOUR (segmentEdge, c.hand, 2);
            }
            else
            {
                EXPECT_COLOUR (segment, ink, 0);
                EXPECT_COLOUR (segmentEdge, c.ground, 0);
            }

            // The original line between two columns, at -20 dB: gone when bypassed.
            EXPECT_COLOUR (pixelAt (image, 2.0f, 82.0f, yOfLevel (-20.0)), state.bypass ? c.ground : ink, 0);

            // The result line at -30 dB: a hairline in the muted text colour with Delta, else the result colour.
            EXPECT_COLOUR (pixelAt (image, 2.0f, 82.0f, yOfLevel (-30.0)), deltaShown ? c.textMuted : ink, 0);
        }
}

TEST (Paint, CombStaysInsideThePlot)
{
    // An original above +6 dB is drawn from the plot's top edge: with Delta, the removed segment in the hand
    // colour covers the frame's inner half there and nothing above it.
    PaintedView v;
    v.setBands (20.0f, -30.0f);
    v.shown().delta = true;
    const auto c = probeColours (false);
    const auto image = v.render (2.0f);

    EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (60), 100.0f), c.hand, 0);
    EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (60), 72.6f), c.hand, 0);
    EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (60), 71.6f), c.text, 0);
    EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (60), 60.0f), c.ground, 0);
}

TEST (Paint, CurveHeightFollowsTheExactCurveInHq)
{
    PaintedView v;
    v.addPoint (1000.0, 1.5, 1.0);
    const auto c = probeColours (false);
    const auto image = v.render (2.0f);

    // Pixel columns on the bell's flank: the centre of the 2-unit hand-coloured line against the curve's value,
    // 1 + 0.5 exp (-(d * 2.3548)^2 / 2) at d octaves from 1 kHz.
    for (const int px : { 800, 827, 850 })
    {
        const double x = (px + 0.5) / 2.0;
        const double d = (x - 24.0) * octaves / 632.0 - std::log2 (1000.0 / 20.0);
        const double expected = yOfAmount (1.0 + 0.5 * std::exp (-0.5 * std::pow (d * 2.3548, 2.0)));

        double sum = 0.0;
        int count = 0;
        for (int py = 2 * 100; py < 2 * 300; ++py)
            if (colourDistance (image.getPixelAt (px, py), c.hand) < 40)
            {
                sum += (py + 0.5) / 2.0;
                ++count;
            }

        ASSERT_GT (count, 0) << px;
        EXPECT_NEAR (sum / count, expected, 0.75) << px;
    }

    // Far from the point the curve is flat at amount 1, y 245.
    EXPECT_COLOUR (pixelAt (image, 2.0f, 60.0f, 245.0f), c.hand, 0);
    EXPECT_COLOUR (pixelAt (image, 2.0f, 60.0f, 242.0f), c.ground, 0);

    // Bypass dims the curve's strokes to alpha 115.
    v.shown().bypass = true;
    EXPECT_COLOUR (pixelAt (v.render (2.0f), 2.0f, 60.0f, 245.0f), blended (c.ground, c.hand, 115), 2);
}

TEST (Paint, SelectedPointAndItsReadout)
{
    const auto c = probeColours (false);
    const float px = xOf (1000.0), py = yOfAmount (1.5); // (381.92, 158.5)

    for (const bool selected : { false, true })
    {
        PaintedView v;
        v.addPoint (1000.0, 1.5, 1.0);
        PelloraViewTestAccess::selectedPoint (v.view) = selected ? 0 : -1;
        const auto image = v.render (2.0f);

        // Idle: a ground disc inside a hand circle of radius 6.5, 2 wide. Selected: a hand disc of radius 6 on a
        // ground disc of radius 8, in a hand ring of radius 12.
        EXPECT_COLOUR (pixelAt (image, 2.0f, px, py - 7.0f), selected ? c.ground : c.hand, 0);
        // (Diagonally, off the 1 kHz grid line that runs through the point.)
        EXPECT_COLOUR (pixelAt (image, 2.0f, px + 8.485f, py - 8.485f), selected ? c.hand : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, px, py - 3.0f), selected ? c.hand : c.ground, 0);
    }

    // The readout "1.0 kHz  150%  1.0 oct" (22 characters of 7 units): 7 * 22 + 14 = 168 wide, centred on the
    // point, 19 high, 39 units above its centre.
    PaintedView v;
    v.addPoint (1000.0, 1.5, 1.0);
    PelloraViewTestAccess::selectedPoint (v.view) = 0;
    const auto image = v.render (1.0f);
    const auto readout = c.text;
    const float left = px - 168.0f / 2.0f, top = py - 39.0f;

    EXPECT_COLOUR (pixelAt (image, 1.0f, left + 1.0f, top + 1.0f), readout, 0);
    EXPECT_COLOUR (pixelAt (image, 1.0f, left + 166.5f, top + 17.5f), readout, 0);
    EXPECT_COLOUR (pixelAt (image, 1.0f, left - 2.0f, top + 1.0f), c.ground, 0);
    EXPECT_COLOUR (pixelAt (image, 1.0f, left + 170.0f, top + 1.0f), c.ground, 0);
    EXPECT_COLOUR (pixelAt (image, 1.0f, left + 1.0f, top - 1.5f), c.ground, 0);

    int textPixels = 0;
    for (int y = (int) top; y < (int) top + 19; ++y)
        for (int x = (int) left + 7; x < (int) (left + 161.0f); ++x)
            textPixels += colourDistance (image.getPixelAt (x, y), readout) > 100 ? 1 : 0;

    EXPECT_GT (textPixels, 40);

    // Within 46 units of the plot's top the chip goes below the point: amount 1.9 lies at y 89.3, the chip
    // from 111.3 to 130.3.
    PaintedView high;
    high.addPoint (1000.0, 1.9, 1.0);
    PelloraViewTestAccess::selectedPoint (high.view) = 0;
    const auto below = high.render (1.0f);
    EXPECT_COLOUR (pixelAt (below, 1.0f, left + 1.0f, 112.5f), readout, 0);
    EXPECT_COLOUR (pixelAt (below, 1.0f, left + 1.0f, 129.5f), readout, 0);
    EXPECT_COLOUR (pixelAt (below, 1.0f, left + 1.0f, 110.5f), c.ground, 0);
    EXPECT_COLOUR (pixelAt (below, 1.0f, left + 1.0f, 131.5f), c.ground, 0);
}

TEST (Paint, OutputKnobArcGrowsFromZeroDecibels)
{
    // Output spans -24..+36 dB, so 0 dB lies at -27 degrees: -24 dB draws the arc from -135 to -27 degrees,
    // +36 dB from -27 to 135, 0 dB none.
    const auto c = probeColours (false);
    const struct
    {
        float db;
        bool left, right;
    } cases[] = { { -24.0f, true, false }, { 0.0f, false, false }, { 36.0f, false, true } };

    for (const auto& k : cases)
    {
        PaintedView v;
        auto* output = v.processor.parameters.getParameter ("output");
        output->setValueNotifyingHost (output->convertTo0to1 (k.db));
        const auto image = v.render (2.0f);

        const auto left = polar (892.0f, 428.0f, 29.0f, -80.0f);
        const auto right = polar (892.0f, 428.0f, 29.0f, 30.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, left.x, left.y), k.left ? c.hand : c.grid, 0) << k.db;
        EXPECT_COLOUR (pixelAt (image, 2.0f, right.x, right.y), k.right ? c.hand : c.grid, 0) << k.db;

        // The 0 dB mark just outside the track.
        const auto mark = polar (892.0f, 428.0f, 35.5f, -27.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, mark.x, mark.y), c.textMuted, 0) << k.db;
    }
}

TEST (Paint, AmountArcEndsAtTheValueAngle)
{
    const auto c = probeColours (false);

    for (const bool bypass : { false, true })
    {
        PaintedView v;
        v.shown().amount = 40.0f; // 0.4 * 270 - 135 = -27 degrees
        v.shown().bypass = bypass;
        const auto image = v.render (2.0f);
        const auto value = bypass ? c.textMuted : c.hand;

        const auto onArc = polar (808.0f, 222.0f, 96.0f, -37.0f);
        const auto pastEnd = polar (808.0f, 222.0f, 96.0f, -17.0f);
        const auto dot = polar (808.0f, 222.0f, 96.0f, -27.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, onArc.x, onArc.y), value, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, pastEnd.x, pastEnd.y), c.grid, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, dot.x, dot.y), value, 0);

        // The ring: 44 - 42.5 * 0.4 = 27 wide at radius 84 - 13.5 = 70.5, with a 6-unit gap at the value angle.
        const auto ring = polar (808.0f, 222.0f, 70.5f, 90.0f);
        const auto gap = polar (808.0f, 222.0f, 70.5f, -27.0f);
        const auto inside = polar (808.0f, 222.0f, 55.0f, 90.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, ring.x, ring.y), bypass ? c.textMuted : c.text, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, gap.x, gap.y), c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, inside.x, inside.y), c.ground, 0);
    }
}

TEST (Paint, SwitchFillsItsSelectedSegment)
{
    const auto c = probeColours (true);

    for (const int selected : { 0, 1 })
    {
        PaintedView v;
        v.shown().darkTheme = true;
        v.shown().quality = selected;
        v.shown().character = 1 - selected;
        const auto image = v.render (1.0f);
        const auto selectedColour = c.text; // dark palette: selected is the light ink

        // Quality: Live (648..700) and HQ (700..752); the fill is inset by 3 units.
        EXPECT_COLOUR (pixelAt (image, 1.0f, 655.0f, 29.0f), selected == 0 ? selectedColour : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 1.0f, 707.0f, 29.0f), selected == 1 ? selectedColour : c.ground, 0);
        // Character: Clean (472..536) and Character (536..632).
        EXPECT_COLOUR (pixelAt (image, 1.0f, 479.0f, 29.0f), selected == 1 ? selectedColour : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 1.0f, 543.0f, 29.0f), selected == 0 ? selectedColour : c.ground, 0);
        // Theme: Dark (892..936) is selected in the dark theme.
        EXPECT_COLOUR (pixelAt (image, 1.0f, 897.0f, 574.0f), selectedColour, 0);
        EXPECT_COLOUR (pixelAt (image, 1.0f, 853.0f, 574.0f), c.ground, 0);
    }
}

namespace
{
/** The readout-coloured rectangle in a view image, in view units at scale 1. */
juce::Rectangle<int> readoutBox (const juce::Image& image, juce::Colour readout, juce::Rectangle<int> within)
{
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;

    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (image.getPixelAt (x, y) == readout)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x + 1);
                bottom = juce::jmax (bottom, y + 1);
            }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left, bottom - top);
}
} // namespace

TEST (Paint, TooltipBoxByThePointerAndClampedInsideTheView)
{
    const auto c = probeColours (false);
    const auto readout = c.text;

    // "Double-click to add a point, up to six." wraps to "Double-click to add a point, up" (31) and "to six.":
    // 31 * 6.24 + 20 = 213.44 wide (unless the glyphs are wider), 2 * 16 + 12 = 44 high, 18 below the pointer.
    {
        PaintedView v;
        PelloraViewTestAccess::tooltipTarget (v.view) = { PelloraView::Control::plot, 0 };
        PelloraViewTestAccess::lastPointer (v.view) = { 300.0f, 300.0f };
        const auto box = readoutBox (v.render (1.0f), readout, { 150, 250, 300, 150 });

        EXPECT_EQ (box.getY(), 318);
        EXPECT_EQ (box.getBottom(), 362);
        EXPECT_NEAR (box.getCentreX(), 300, 1);
        EXPECT_GE (box.getWidth(), 212);
        EXPECT_LE (box.getWidth(), 220);
    }

    // Near the bottom it flips above the pointer; near the left edge it is clamped to x 8.
    {
        PaintedView v;
        PelloraViewTestAccess::tooltipTarget (v.view) = { PelloraView::Control::plot, 0 };
        PelloraViewTestAccess::lastPointer (v.view) = { 5.0f, 580.0f };
        const auto box = readoutBox (v.render (1.0f), readout, { 0, 514, 300, 86 });

        EXPECT_EQ (box.getY(), 518);
        EXPECT_EQ (box.getBottom(), 562);
        EXPECT_EQ (box.getX(), 8);
    }

    // Bypass: "Hear the track untouched." (25 characters) is 176 by 28, below its anchor (902, 10, 36, 36) at
    // y 54, and pushed left from x 832 to 776 to stay inside the view.
    {
        PaintedView v;
        ASSERT_LT (pelr::ui::textWidth (pelr::ui::Theme::getShared()->tooltip, "Hear the track untouched."),
                   162.0f);
        PelloraViewTestAccess::tooltipTarget (v.view) = { PelloraView::Control::bypass, 0 };
        PelloraViewTestAccess::lastPointer (v.view) = { 920.0f, 28.0f };
        const auto box = readoutBox (v.render (1.0f), readout, { 700, 46, 260, 40 });

        EXPECT_EQ (box, juce::Rectangle<int> (776, 54, 176, 28));
    }
}

TEST (Paint, AnalyserOnlyRepaintStaysInsideItsClip)
{
    const juce::Rectangle<int> clip (22, 70, 636, 372);
    const auto sentinel = juce::Colour (0xffff00ff);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        PaintedView v;
        setCombState (v);
        v.addPoint (1000.0, 1.5, 1.0);
        PelloraViewTestAccess::selectedPoint (v.view) = 0;
        PelloraViewTestAccess::tooltipTarget (v.view) = { PelloraView::Control::plot, 0 };
        PelloraViewTestAccess::lastPointer (v.view) = { 500.0f, 300.0f };

        const auto full = v.render (scale);
        const auto partial = v.render (scale, clip, sentinel);
        const auto clipPixels = (clip.toFloat() * scale).toNearestInt();
        int outsideTouched = 0, insideDifferent = 0;

        for (int y = 0; y < partial.getHeight(); ++y)
            for (int x = 0; x < partial.getWidth(); ++x)
            {
                const auto p = partial.getPixelAt (x, y);
                if (!clipPixels.contains (x, y))
                    outsideTouched += p != sentinel ? 1 : 0;
                else
                    insideDifferent += p != full.getPixelAt (x, y) ? 1 : 0;
            }

        EXPECT_EQ (outsideTouched, 0);
        EXPECT_EQ (insideDifferent, 0);
    }
}

namespace
{
/** The software renderer, noting where each glyph of text is placed (in the painter's units). */
struct GlyphRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        origins.push_back ({ t.getTranslationX(), t.getTranslationY() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<juce::Point<float>> origins;
};
} // namespace

TEST (Paint, OnlyAClipInsideTheGrownFrameSkipsTheControls)
{
    // A clip within (21, 69, 638, 374) draws no text outside the analyser: the switches, knobs and labels are
    // skipped. One unit more on any side and the whole view is drawn again, the "Amount" title included.
    const struct
    {
        juce::Rectangle<int> clip;
        bool analyserOnly;
    } cases[] = {
        { { 22, 70, 636, 372 }, true },  { { 21, 69, 638, 374 }, true },  { { 20, 70, 638, 372 }, false },
        { { 21, 68, 638, 374 }, false }, { { 21, 69, 639, 374 }, false }, { { 21, 69, 638, 375 }, false },
        { { 0, 0, 960, 600 }, false },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.clip.toString());
        PaintedView v;
        v.shown().quality = 0; // Live: the state line has a text
        v.addPoint (1000.0, 1.5, 1.0);
        PelloraViewTestAccess::selectedPoint (v.view) = 0;

        juce::Image image (juce::Image::ARGB, 960, 600, true, juce::SoftwareImageType());
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            g.reduceClipRegion (k.clip);
            v.view.paint (g);
        }

        int inside = 0, outside = 0;
        for (const auto& o : recorder.origins)
            (juce::Rectangle<float> (21.0f, 69.0f, 638.0f, 374.0f).contains (o) ? inside : outside) += 1;

        EXPECT_GT (inside, 20); // frequency labels, scale chips, state line, readout
        if (k.analyserOnly)
            EXPECT_EQ (outside, 0);
        else
            EXPECT_GT (outside, 100);
    }
}

TEST (Paint, CurveLiesOverTheCombAndTheTooltipOverTheCurve)
{
    const auto c = probeColours (false);

    // Bars from 0 dB (y 93.6) down: the flat curve at y 245 is drawn over them.
    PaintedView v;
    v.setBands (0.0f, 0.0f);
    const auto image = v.render (2.0f);
    EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (30), 245.0f), c.hand, 0);
    EXPECT_COLOUR (pixelAt (image, 2.0f, columnX (30), 300.0f), blended (c.ground, c.text, 41), 2);

    // A tooltip by the pointer at (300, 223): its box from y 241, its first line's glyphs from about y 249; the
    // curve under the box's top rows is covered.
    PelloraViewTestAccess::tooltipTarget (v.view) = { PelloraView::Control::plot, 0 };
    PelloraViewTestAccess::lastPointer (v.view) = { 300.0f, 223.0f };
    const auto covered = v.render (2.0f);
    EXPECT_COLOUR (pixelAt (covered, 2.0f, 300.0f, 245.0f), c.text, 0);
    EXPECT_COLOUR (pixelAt (covered, 2.0f, 100.0f, 245.0f), c.hand, 0);
}

TEST (Paint, BypassDeltaAutoGainShapeAndLegendFollowTheShownState)
{
    const auto c = probeColours (false);
    const auto ink = c.text; // selected, result, original and removed share it in the light palette

    const struct
    {
        bool delta, bypass, autoGain;
        float shape;
    } states[] = { { false, false, true, 50.0f },
                   { true, false, false, 25.0f },
                   { true, true, true, 25.0f } };

    for (const auto& k : states)
    {
        SCOPED_TRACE (testing::Message() << "delta " << k.delta << " bypass " << k.bypass);
        PaintedView v;
        v.shown().delta = k.delta;
        v.shown().bypass = k.bypass;
        v.shown().autoGain = k.autoGain;
        v.shown().shape = k.shape;
        const auto image = v.render (2.0f);
        const bool deltaShown = k.delta && !k.bypass;

        // Bypass: a disc of radius 16 at (920, 28) in the selected colour; the symbol's arc (radius 7 round
        // (920, 29)) at its bottom in the on-selected colour, else in the text colour on the ground.
        EXPECT_COLOUR (pixelAt (image, 2.0f, 908.0f, 28.0f), k.bypass ? ink : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 920.0f, 36.0f), k.bypass ? c.ground : ink, 0);

        // Delta pill (820, 12, 72, 32) filled in the hand colour; Auto gain (852, 504, 80, 24) in selected.
        EXPECT_COLOUR (pixelAt (image, 2.0f, 828.0f, 28.0f), k.delta ? c.hand : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 860.0f, 516.0f), k.autoGain ? ink : c.ground, 0);

        // Shape's handle (c - 8, 499, 16, 30) at c = 120 + 4.4 * shape: x 230 at 25, 340 at 50.
        EXPECT_COLOUR (pixelAt (image, 2.0f, 226.0f, 503.0f), k.shape == 25.0f ? ink : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 336.0f, 503.0f), k.shape == 50.0f ? ink : c.ground, 0);

        // Legend: the result swatch 2 wide in the result colour, or a hairline in the muted text colour with
        // Delta shown; the removed swatch's lines (x 191, ...) 2 wide in the hand colour with Delta shown, else
        // hairlines; the original swatch muted when bypassed.
        EXPECT_COLOUR (pixelAt (image, 2.0f, 33.0f, 60.2f), deltaShown ? c.textMuted : ink, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 33.0f, 60.7f), deltaShown ? c.ground : ink, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 109.0f, 60.2f), k.bypass ? c.textMuted : ink, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 190.3f, 60.0f), deltaShown ? c.hand : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 191.0f, 60.0f), deltaShown ? c.hand : ink, 0);
    }
}

TEST (Paint, StateLineShowsItsTextOnlyWhenOneApplies)
{
    // The state line's text from x 39 on the baseline 93.5 ("Bypassed" ends before x 100); in HQ with no note
    // there is none.
    const auto c = probeColours (false);

    const struct
    {
        const char* what;
        int quality;
        bool delta, bypass;
        const char* note;
        bool text, long_;
    } cases[] = {
        { "HQ", 1, false, false, "", false, false },
        { "Live", 0, false, false, "", true, true },
        { "note", 1, false, false, "Six points at most", true, true },
        { "delta", 1, true, false, "Six points at most", true, true },
        { "bypassed", 0, true, true, "Six points at most", true, false },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PaintedView v;
        v.shown().quality = k.quality;
        v.shown().delta = k.delta;
        v.shown().bypass = k.bypass;
        PelloraViewTestAccess::note (v.view) = k.note;
        const auto image = v.render (1.0f);

        int near = 0, far = 0;
        for (int y = 84; y < 96; ++y)
            for (int x = 39; x < 200; ++x)
                if (colourDistance (image.getPixelAt (x, y), c.text) < 60)
                    (x < 100 ? near : far) += 1;

        EXPECT_EQ (near > 10, k.text);
        EXPECT_EQ (far > 10, k.long_);
    }
}

TEST (Paint, PointStatesBracketDropLineAndDimming)
{
    const auto c = probeColours (false);
    const float px = xOf (1000.0), py = yOfAmount (1.5); // (381.92, 158.5)
    const float xL = xOf (1000.0 / std::sqrt (2.0));     // half an octave below: the bracket's left tick

    const struct
    {
        const char* what;
        bool hover, press, bypass;
    } states[] = { { "idle", false, false, false },
                   { "hovered", true, false, false },
                   { "pressed", false, true, false },
                   { "idle, bypassed", false, false, true } };

    for (const auto& k : states)
    {
        SCOPED_TRACE (k.what);
        PaintedView v;
        v.addPoint (1000.0, 1.5, 1.0);
        v.shown().bypass = k.bypass;
        if (k.hover)
            PelloraViewTestAccess::hover (v.view) = { PelloraView::Control::curvePoint, 0 };
        if (k.press)
            PelloraViewTestAccess::pressed (v.view) = { PelloraView::Control::curvePoint, 0 };
        const auto image = v.render (2.0f);

        // The bracket's tick from py - 5 to py + 5 at xL, 1.25 wide.
        EXPECT_COLOUR (pixelAt (image, 2.0f, xL, py - 4.0f), k.hover || k.press ? c.hand : c.ground, 0);

        // The circle of radius 8.5 when hovered (2 wide), 6.5 otherwise: probed 8.5 to 9.2 units from the centre,
        // off the 1 kHz line.
        const float d65 = 6.5f / std::sqrt (2.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, px + 3.0f, py - 8.3f), k.hover ? c.hand : c.ground, 2);

        // Idle under Bypass: the point's drawing at 0.45 opacity.
        if (!k.hover && !k.press)
        {
            EXPECT_COLOUR (pixelAt (image, 2.0f, px + d65, py - d65),
                           k.bypass ? blended (c.ground, c.hand, 115) : c.hand, 2);
        }

        // Pressed: a dashed drop line from py + 12 (dash 2, gap 3) in the hand colour, over the 1 kHz line.
        EXPECT_COLOUR (pixelAt (image, 2.0f, px, py + 13.0f), k.press ? c.hand : c.grid, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, px, py + 14.5f), c.grid, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, px, py + 16.5f), c.grid, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, px, py + 18.0f), k.press ? c.hand : c.grid, 0);
    }
}

TEST (Paint, ReadoutChipStaysBetweenXThirtyAndSixHundredFifty)
{
    const auto c = probeColours (false);
    const auto readout = c.text;

    // 20 Hz: "20 Hz  100%  1.0 oct" (20 characters of 7 units, 154 wide) from x 30, not 24 - 77. 20 kHz: "20 kHz
    // 100%  1.0 oct" (21 characters, 161 wide) ending at x 650. Both 39 above the point at y 245: top 206.
    const struct
    {
        double hz;
        float left, right;
    } cases[] = { { 20.0, 30.0f, 184.0f }, { 20000.0, 489.0f, 650.0f } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.hz);
        PaintedView v;
        v.addPoint (k.hz, 1.0, 1.0);
        PelloraViewTestAccess::selectedPoint (v.view) = 0;
        const auto image = v.render (2.0f);

        EXPECT_COLOUR (pixelAt (image, 2.0f, k.left + 0.6f, 210.0f), readout, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, k.left - 0.6f, 210.0f), c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, k.right - 0.6f, 210.0f), readout, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, k.right + 0.6f, 210.0f), c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, k.left + 0.6f, 206.2f), readout, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, k.left + 0.6f, 205.8f), c.ground, 0);
    }
}

TEST (Paint, TooltipGoesBelowItsAnchorOrAboveWhenItWouldPassTheBottom)
{
    const auto c = probeColours (false);
    const auto readout = c.text;

    const struct
    {
        const char* what;
        PelloraView::Hit target;
        double amount;  // of the one curve point
        float top, atX; // the box's top edge, and an x inside the box and clear of other readout-coloured ink
    } cases[] = {
        // The Theme switch's segment (848, 562, 44, 24): no room below, so its bottom is 8 above y 562.
        { "theme", { PelloraView::Control::theme, 0 }, 1.0, 562.0f - 8.0f - 28.0f, 820.0f },
        // A point at y 245: its anchor (px - 12, 233, 24, 24), the box 8 below it.
        { "low point", { PelloraView::Control::curvePoint, 0 }, 1.0, 265.0f, xOf (1000.0) + 20.0f },
        // A point at y 89.3, near the plot's top: the anchor reaches 53 down, past its readout chip.
        { "high point",
          { PelloraView::Control::curvePoint, 0 },
          1.9,
          yOfAmount (1.9) - 12.0f + 53.0f + 8.0f,
          xOf (1000.0) + 20.0f },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PaintedView v;
        v.addPoint (1000.0, k.amount, 1.0);
        PelloraViewTestAccess::tooltipTarget (v.view) = k.target;
        const auto image = v.render (2.0f);

        EXPECT_COLOUR (pixelAt (image, 2.0f, k.atX, k.top + 0.6f), readout, 0);
        EXPECT_GT (colourDistance (pixelAt (image, 2.0f, k.atX, k.top - 0.6f), readout), 60);
    }
}

TEST (Paint, LiveDrawsTheAppliedCurveSolidAndTheExactCurveDashed)
{
    // The display curve flat at amount 1 while the exact curve has a bell at 1 kHz: in Live the applied line
    // lies at y 245 and the bell is dashed (4 on, 4 off); in HQ the bell is solid and nothing lies at y 245.
    const auto c = probeColours (false);
    const float px = xOf (1000.0);

    for (const int quality : { 0, 1 })
    {
        SCOPED_TRACE (quality == 0 ? "Live" : "HQ");
        PaintedView v;
        v.shown().quality = quality;
        v.addPoint (1000.0, 1.5, 1.0);
        PelloraViewTestAccess::displayCurve (v.view).values.fill (1.0f);
        const auto image = v.render (2.0f);

        EXPECT_COLOUR (pixelAt (image, 2.0f, px + 3.0f, 245.0f), quality == 0 ? c.hand : c.ground, 0);

        // Along the bell's top, px - 20 to px + 20 but for the point itself: how many pixel columns hold the hand
        // colour within a unit of the exact curve.
        int inked = 0, columns = 0;
        for (int col = (int) ((px - 20.0f) * 2.0f); col < (int) ((px + 20.0f) * 2.0f); ++col)
        {
            const double x = (col + 0.5) / 2.0;
            if (std::abs (x - px) < 8.0) // the point's own drawing
                continue;

            const double d = (x - 24.0) * octaves / 632.0 - std::log2 (1000.0 / 20.0);
            const double y = yOfAmount (1.0 + 0.5 * std::exp (-0.5 * std::pow (d * 2.3548, 2.0)));
            bool found = false;
            for (int row = (int) ((y - 1.0) * 2.0); row <= (int) ((y + 1.0) * 2.0); ++row)
                found = found || colourDistance (image.getPixelAt (col, row), c.hand) < 60;

            inked += found ? 1 : 0;
            ++columns;
        }

        const double share = (double) inked / columns;
        if (quality == 0)
        {
            EXPECT_GT (share, 0.35);
            EXPECT_LT (share, 0.65);
        }
        else
        {
            EXPECT_GT (share, 0.97);
        }
    }
}

TEST (Paint, HighlightsAndHoverOutlines)
{
    const auto c = probeColours (false);
    const auto readout = c.text;

    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "hovered" : "not hovered");
        PaintedView v;
        auto& hover = PelloraViewTestAccess::hover (v.view);
        auto& pressed = PelloraViewTestAccess::pressed (v.view);

        // Amount pressed: its value in a readout box (768, 334, 80, 32); its ticks in the text colour. The tick
        // at -135 degrees runs from radius 104 to 113.
        pressed = on ? PelloraView::Hit { PelloraView::Control::amount, 0 } : PelloraView::Hit {};
        auto image = v.render (2.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 770.0f, 336.0f), on ? readout : c.ground, 0);
        const auto tick = polar (808.0f, 222.0f, 108.5f, -135.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, tick.x, tick.y), on ? c.text : c.textMuted, 2);

        // Mix hovered: its value "100%" in a readout box 7 * 4 + 12 = 40 wide from y 481.
        pressed = {};
        hover = on ? PelloraView::Hit { PelloraView::Control::mix, 0 } : PelloraView::Hit {};
        image = v.render (2.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 808.0f - 19.6f, 481.2f), on ? readout : c.ground, 0);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 808.0f - 20.4f, 485.0f), c.ground, 0);

        // Quality's unselected segment Live hovered: an outline (651.5, 15.5, 45, 25), a hairline.
        hover = on ? PelloraView::Hit { PelloraView::Control::quality, 0 } : PelloraView::Hit {};
        image = v.render (2.0f);
        EXPECT_COLOUR (pixelAt (image, 2.0f, 674.0f, 15.2f), on ? c.text : c.ground, 0);

        // Delta hovered: its outline 2.5 wide instead of 1.5, so it reaches 13.25 down from the edge at 12, half
        // into the pixel row 13 to 13.5.
        hover = on ? PelloraView::Hit { PelloraView::Control::delta, 0 } : PelloraView::Hit {};
        image = v.render (2.0f);
        EXPECT_EQ (colourDistance (pixelAt (image, 2.0f, 856.0f, 13.0f), c.ground) > 60, on);

        // Pressed without the hover the outline stays 1.5 wide.
        hover = {};
        pressed = on ? PelloraView::Hit { PelloraView::Control::delta, 0 } : PelloraView::Hit {};
        EXPECT_COLOUR (pixelAt (v.render (2.0f), 2.0f, 856.0f, 13.0f), c.ground, 0);
        pressed = {};

        // Bypass hovered: its ring 2.5 wide, out to radius 17.25.
        hover = on ? PelloraView::Hit { PelloraView::Control::bypass, 0 } : PelloraView::Hit {};
        image = v.render (2.0f);
        if (on)
        {
            EXPECT_COLOUR (pixelAt (image, 2.0f, 920.0f, 11.0f), c.text, 0);
        }
        else
        {
            EXPECT_GT (colourDistance (pixelAt (image, 2.0f, 920.0f, 11.0f), c.text), 60);
        }
    }
}

TEST (Paint, FixedTextsAreDrawnWhereAndAsWritten)
{
    // Each text, drawn by the kit alone on the ground, must give the same pixels as the view gives around it:
    // every character, the font, the colour and the alignment.
    const auto c = probeColours (false);
    const auto theme = pelr::ui::Theme::getShared();
    const float scale = 2.0f;

    const struct
    {
        const juce::Font& font;
        float x, baseline;
        const char* text;
        juce::Colour colour;
        int align;
    } texts[] = {
        { theme->value, xOf (50.0), 433.0f, "50 Hz", c.textMuted, 1 },
        { theme->value, xOf (100.0), 433.0f, "100", c.textMuted, 1 },
        { theme->value, xOf (200.0), 433.0f, "200", c.textMuted, 1 },
        { theme->value, xOf (500.0), 433.0f, "500", c.textMuted, 1 },
        { theme->value, xOf (1000.0), 433.0f, "1k", c.textMuted, 1 },
        { theme->value, xOf (2000.0), 433.0f, "2k", c.textMuted, 1 },
        { theme->value, xOf (5000.0), 433.0f, "5k", c.textMuted, 1 },
        { theme->value, xOf (10000.0), 433.0f, "10k", c.textMuted, 1 },
        { theme->value, 760.0f, 32.0f, "0 ms", c.textMuted, 0 },
        { theme->title, 808.0f, 100.0f, "Amount", c.text, 1 },
        { theme->valueLarge, 808.0f, 358.0f, "30%", c.text, 1 },
        { theme->label, 724.0f, 474.0f, "Restore", c.text, 1 },
        { theme->label, 808.0f, 474.0f, "Mix", c.text, 1 },
        { theme->label, 892.0f, 474.0f, "Output", c.text, 1 },
        { theme->value, 724.0f, 493.5f, "0%", c.textMuted, 1 },
        { theme->value, 808.0f, 493.5f, "100%", c.textMuted, 1 },
        { theme->value, 892.0f, 493.5f, "0.0 dB", c.textMuted, 1 },
        { theme->label, 340.0f, 492.0f, "Shape", c.text, 1 },
        { theme->label, 106.0f, 512.0f, "Harmonics", c.text, 2 },
        { theme->value, 106.0f, 527.0f, "50%", c.textMuted, 2 },
        { theme->label, 574.0f, 512.0f, "Body", c.text, 0 },
        { theme->value, 574.0f, 527.0f, "50%", c.textMuted, 0 },
        { theme->value, 86.0f, 578.0f, "0.9.1", c.textMuted, 0 },
        { theme->label, 48.0f, 64.0f, "Result", c.textMuted, 0 },
        { theme->label, 124.0f, 64.0f, "Original", c.textMuted, 0 },
        { theme->label, 214.0f, 64.0f, "Removed", c.textMuted, 0 },
    };

    PaintedView v;
    const auto image = v.render (scale);

    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.text);
        juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true,
                               juce::SoftwareImageType());
        {
            juce::Graphics g (reference);
            g.fillAll (c.ground);
            g.addTransform (juce::AffineTransform::scale (scale));
            pelr::ui::drawTextAt (g, t.font, t.x, t.baseline, t.text, t.colour, t.align);
        }

        const float w = pelr::ui::textWidth (t.font, t.text);
        const float left = textLeft (t.font, t.text, t.x, t.align);
        const auto area = (juce::Rectangle<float> (left - 1.0f, t.baseline - 13.0f, w + 2.0f, 17.0f) * scale)
                              .getSmallestIntegerContainer();
        const auto compared = compareArea (
            image, reference, area, [&] (int x, int y) { return reference.getPixelAt (x, y) != c.ground; });

        EXPECT_GT (compared.inked, 20);
        EXPECT_EQ (compared.different, 0);
    }
}

TEST (Paint, TextsOnFillsAndChipsAreDrawnWhereAndAsWritten)
{
    // As above, for the texts that sit on a fill: the reference draws the fill the text sits on, then the text.
    const auto c = probeColours (false);
    const auto theme = pelr::ui::Theme::getShared();
    const float scale = 2.0f;
    const auto chip = c.ground.withAlpha ((juce::uint8) 217);

    const struct
    {
        const juce::Font& font;
        float x, baseline;
        const char* text;
        juce::Colour colour;
        int align;
        juce::Rectangle<float> fill; // empty: on the ground
        juce::Colour fillColour;
        bool pill;
    } texts[] = {
        { theme->button, 504.0f, 32.5f, "Clean", c.ground, 1, { 475, 15, 58, 26 }, c.text, true },
        { theme->button, 584.0f, 32.5f, "Character", c.text, 1, {}, {}, false },
        { theme->button, 674.0f, 32.5f, "Live", c.text, 1, {}, {}, false },
        { theme->button, 726.0f, 32.5f, "HQ", c.ground, 1, { 703, 15, 46, 26 }, c.text, true },
        { theme->button, 856.0f, 32.5f, "Delta", c.text, 1, {}, {}, false },
        { theme->label, 892.0f, 520.5f, "Auto gain", c.ground, 1, { 852, 504, 80, 24 }, c.text, true },
        { theme->label, 870.0f, 578.5f, "Light", c.ground, 1, { 851, 565, 38, 18 }, c.text, true },
        { theme->label, 914.0f, 578.5f, "Dark", c.text, 1, {}, {}, false },
        { theme->value, 646.0f, 88.0f, "200%", c.textMuted, 2, { 614, 77, 36, 15 }, chip, false },
        { theme->value, 646.0f, 238.0f, "100%", c.textMuted, 2, { 614, 227, 36, 15 }, chip, false },
        { theme->value, 646.0f, 413.0f, "0%", c.textMuted, 2, { 628, 402, 22, 15 }, chip, false },
    };

    PaintedView v;
    const auto image = v.render (scale);

    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.text);
        juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true,
                               juce::SoftwareImageType());
        {
            juce::Graphics g (reference);
            g.fillAll (c.ground);
            g.addTransform (juce::AffineTransform::scale (scale));

            if (t.pill)
            {
                pelr::ui::fillPill (g, t.fill, t.fillColour);
            }
            else if (!t.fill.isEmpty())
            {
                g.setColour (t.fillColour);
                g.fillRect (t.fill);
            }

            pelr::ui::drawTextAt (g, t.font, t.x, t.baseline, t.text, t.colour, t.align);
        }

        // The text's box, less a unit of margin at each end where a pill's rounded end may show.
        const float w = pelr::ui::textWidth (t.font, t.text);
        const float left = textLeft (t.font, t.text, t.x, t.align);
        const auto area = (juce::Rectangle<float> (left, t.baseline - 11.0f, w, 13.0f) * scale)
                              .getSmallestIntegerContainer();
        const auto compared = compareArea (
            image, reference, area,
            [&] (int x, int y) { return colourDistance (reference.getPixelAt (x, y), t.colour) < 40; });

        EXPECT_GT (compared.inked, 20);
        EXPECT_EQ (compared.different, 0);
    }
}

TEST (Paint, StateLineAndTooltipTextsAreDrawnWhereAndAsWritten)
{
    const auto c = probeColours (false);
    const auto theme = pelr::ui::Theme::getShared();
    const float scale = 2.0f;

    PaintedView v;
    v.shown().bypass = true;
    PelloraViewTestAccess::tooltipTarget (v.view) = { PelloraView::Control::bypass, 0 };
    const auto image = v.render (scale);

    juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true,
                           juce::SoftwareImageType());
    {
        juce::Graphics g (reference);
        g.fillAll (c.ground);
        g.addTransform (juce::AffineTransform::scale (scale));

        // "Bypassed" on its chip (32, 80, 7 * 8 + 14, 19), over the 0 dB level line, and the 50 Hz line beyond.
        pelr::ui::drawDashedLine (g, 24.0f, yOfLevel (0.0), 656.0f, yOfLevel (0.0), c.grid, 1.0f, 2.0f, 4.0f);
        pelr::ui::drawLine (g, xOf (50.0), 72.0f, xOf (50.0), 418.0f, c.grid.withAlpha ((juce::uint8) 140),
                            1.0f);
        g.setColour (c.ground.withAlpha ((juce::uint8) 230));
        g.fillRect (juce::Rectangle<float> (32.0f, 80.0f, 70.0f, 19.0f));
        pelr::ui::drawTextAt (g, theme->value, 39.0f, 93.5f, "Bypassed", c.text, 0);

        // The Bypass button's help in its box (776, 54, 176, 28), from x + 10 on the baseline y + 17.
        g.setColour (c.text);
        g.fillRect (juce::Rectangle<float> (776.0f, 54.0f, 176.0f, 28.0f));
        pelr::ui::drawTextAt (g, theme->tooltip, 786.0f, 71.0f, "Hear the track untouched.", c.ground, 0);
    }

    for (const auto& area :
         { juce::Rectangle<int> (32, 80, 84, 19), juce::Rectangle<int> (776, 54, 176, 28) })
    {
        SCOPED_TRACE (area.toString());
        const auto corner = image.getPixelAt (area.getX() * 2, area.getY() * 2);
        const auto compared = compareArea (image, reference, area * 2,
                                           [&] (int x, int y) { return image.getPixelAt (x, y) != corner; });

        EXPECT_GT (compared.inked, 50);
        EXPECT_EQ (compared.different, 0);
    }
}
