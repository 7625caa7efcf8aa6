/*
 * Draws the thinning curve over the plot, then the scale chips, a state line, the point handles
 * and a readout for the point in focus. The exact curve adds one Gaussian bump per point, in log
 * frequency, to a flat 100 %. With quality 1 only that exact curve is drawn. Otherwise the
 * smoothed display curve is drawn solid, with the exact curve dashed over it. The readout is drawn
 * after every handle so that none covers it. Bypass fades the curve strokes and draws the handles
 * through one transparency layer.
 */
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "ui/DrawingKit.h"

#include <cmath>

namespace
{
namespace layout = pelr::ui::layout;

/** One vertex per view unit across the plot's 632 units. */
constexpr int exactVertices = 633;

/** A Gaussian's standard deviation from its full width at half height: sigma = width / (2 sqrt (2 ln 2)). */
constexpr double fwhmPerSigma = 2.3548;

/** The exact curve at one vertex per unit, evaluated here in double precision whatever the mode. */
juce::Path exactCurvePath (const ThinningCurve& curve)
{
    juce::Path path;
    // Room for three floats per vertex, so the loop appends without regrowing the path.
    path.preallocateSpace (3 * exactVertices);

    for (int i = 0; i < exactVertices; ++i)
    {
        const float x = 24.0f + (float) i;
        // The plot's log axis: i = 0 gives 20 Hz at x = 24, and each further unit adds plotOctaves
        // / 632 of an octave.
        const double f = 20.0 * std::exp2 ((double) (x - 24.0f) * layout::plotOctaves / 632.0);
        // 1.0 is the neutral 100 %; each point moves the sum by its own amount minus one.
        double m = 1.0;

        for (int p = 0; p < curve.numPoints; ++p)
        {
            const auto& point = curve.points[(size_t) p];
            // Width is the bump's full width at half height in octaves. For a point at 1 kHz with
            // width 1 and amount 0.5: at 1 kHz z = 0 and m = 0.5; at 1414 Hz z = 1.18, the bump is
            // at half height and m = 0.75.
            const double z = std::log2 (f / point.freq) / (point.width / fwhmPerSigma);
            m += (point.amount - 1.0) * std::exp (-0.5 * z * z);
        }

        // Overlapping bumps can sum past 0 or 2; clamping keeps the line within the plot's 0 %–200
        // % span.
        const float y = layout::yForAmount (juce::jlimit (0.0, 2.0, m));

        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    return path;
}

/** The curve as the Live filters apply it, on the display curve's 256-point grid. */
juce::Path appliedCurvePath (const DisplayCurve& display)
{
    juce::Path path;
    path.preallocateSpace (3 * DisplayCurve::size);

    for (int k = 0; k < DisplayCurve::size; ++k)
    {
        // Spreads the grid evenly across the plot: k = 0 lands at x = 24 and the last value at x =
        // 656.
        const float x = 24.0f + (float) k * 632.0f / (float) (DisplayCurve::size - 1);
        const float y = layout::yForAmount (display.values[(size_t) k]);

        if (k == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    return path;
}

void strokeCurve (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
{
    g.setColour (colour);
    // Butt caps end the stroke exactly at the first and last vertices instead of past the plot's
    // edges.
    g.strokePath (path,
                  juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace

void PelloraView::paintCurve (juce::Graphics& g)
{
    const auto& p = *palette;
    const auto& font = theme->value;
    // The chips size themselves by counting characters of the monospaced value font, not by measuring glyphs.
    const float advance = theme->valueAdvance;

    // Bypass dims the curve; its chips stay legible.
    const auto alpha = (juce::uint8) (shown.bypass ? 115 : 255);
    const auto ground = p.ground.withAlpha (alpha);
    const auto hand = p.hand.withAlpha (alpha);

    const auto exact = exactCurvePath (curve);

    if (shown.quality == 1)
    {
        // A wider ground-coloured stroke under the thin one outlines the curve against the
        // spectrum behind it.
        strokeCurve (g, exact, ground, 5.0f);
        strokeCurve (g, exact, hand, 2.0f);
    }
    else
    {
        const auto applied = appliedCurvePath (displayCurve);
        strokeCurve (g, applied, ground, 5.0f);

        const float dashes[] = { 4.0f, 4.0f };
        juce::Path dashed;
        // 4 units on and 4 off, thinner than the solid stroke drawn next; where the two curves
        // agree, the solid stroke covers the dashes.
        juce::PathStrokeType (1.25f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, exact, dashes, 2, {}, 1.0f);
        g.setColour (hand);
        g.fillPath (dashed);

        strokeCurve (g, applied, hand, 2.25f);
    }

    struct ScaleChip
    {
        juce::String text;
        float baseline;
    };
    // Baselines at the 200 %, 100 % and 0 % heights; each chip's right edge is fixed at x = 650.
    static const ScaleChip chips[] = { { "200%", 88.0f }, { "100%", 238.0f }, { "0%", 413.0f } };
    const auto chipFill = p.ground.withAlpha ((juce::uint8) 217);

    for (const auto& chip : chips)
    {
        // The chips' texts are ASCII: their byte count is their character count.
        const float w = advance * (float) chip.text.getNumBytesAsUTF8() + 8.0f;
        g.setColour (chipFill);
        g.fillRect (juce::Rectangle<float> (650.0f - w, chip.baseline - 11.0f, w, 15.0f));
        pelr::ui::drawTextAt (g, font, 646.0f, chip.baseline, chip.text, p.textMuted, 2);
    }

    static const juce::String bypassed ("Bypassed"), deltaOn ("Delta: you hear only what's removed"),
        live ("Live: the applied curve is smoothed");

    juce::String stateLine;
    // First match wins: bypass, then delta, then a pending note, then the Live hint. If none
    // applies, no box is drawn.
    if (shown.bypass)
        stateLine = bypassed;
    else if (shown.delta)
        stateLine = deltaOn;
    else if (note.isNotEmpty())
        stateLine = note;
    else if (shown.quality == 0)
        stateLine = live;

    if (stateLine.isNotEmpty())
    {
        g.setColour (p.ground.withAlpha ((juce::uint8) 230));
        // Seven units of padding on each side: the box starts at 32 and the text at 39.
        g.fillRect (
            juce::Rectangle<float> (32.0f, 80.0f, advance * (float) stateLine.length() + 14.0f, 19.0f));
        pelr::ui::drawTextAt (g, font, 39.0f, 93.5f, stateLine, p.text, 0);
    }

    const auto isOnPoint = [] (Hit h, int index)
    { return h.control == Control::curvePoint && h.index == index; };
    // −1 means no readout. When several points are in focus, the highest index wins, because the
    // loop overwrites it.
    int readoutPoint = -1;

    if (curve.numPoints > 0)
    {
        if (shown.bypass)
            g.beginTransparencyLayer (0.45f);

        for (int i = 0; i < curve.numPoints; ++i)
        {
            const auto& point = curve.points[(size_t) i];
            const float px = layout::xForFrequency (point.freq);
            const float py = layout::yForAmount (point.amount);
            const bool sel = selectedPoint == i, hov = isOnPoint (hover, i), prs = isOnPoint (pressed, i);

            if (sel || hov || prs)
            {
                readoutPoint = i;

                // Half the width on each side, in octaves: 1 kHz with width 1 gives 707 Hz and
                // 1414 Hz. These are the curve's half-height points.
                const double fL = point.freq * std::exp2 (-point.width / 2.0);
                const double fR = point.freq * std::exp2 (point.width / 2.0);
                // Clamped to 20 Hz–20 kHz so that the width bracket stays on the plot.
                const float xL = layout::xForFrequency (juce::jlimit (20.0, 20000.0, fL));
                const float xR = layout::xForFrequency (juce::jlimit (20.0, 20000.0, fR));
                pelr::ui::drawLine (g, xL, py, xR, py, p.hand, 1.25f);
                pelr::ui::drawLine (g, xL, py - 5.0f, xL, py + 5.0f, p.hand, 1.25f);
                pelr::ui::drawLine (g, xR, py - 5.0f, xR, py + 5.0f, p.hand, 1.25f);
            }

            // A dashed drop line from just below the handle down to y = 418, drawn only while
            // there is room for it.
            if (prs && 418.0f > py + 12.0f)
                pelr::ui::drawDashedLine (g, px, py + 12.0f, px, 418.0f, p.hand, lineWidth (1.0f), 2.0f,
                                          3.0f);

            if (sel || prs)
            {
                g.setColour (p.hand);
                g.drawEllipse (layout::circleBounds (px, py, 12.0f), 1.25f);
                g.setColour (p.ground);
                g.fillEllipse (layout::circleBounds (px, py, 8.0f));
                g.setColour (p.hand);
                g.fillEllipse (layout::circleBounds (px, py, 6.0f));
            }
            else
            {
                // Hovering enlarges the ring from 6.5 to 8.5.
                const float r = hov ? 8.5f : 6.5f;
                g.setColour (p.ground);
                g.fillEllipse (layout::circleBounds (px, py, r));
                g.setColour (p.hand);
                g.drawEllipse (layout::circleBounds (px, py, r), 2.0f);
            }
        }

        if (shown.bypass)
            g.endTransparencyLayer();
    }

    if (readoutPoint >= 0)
    {
        const auto& point = curve.points[(size_t) readoutPoint];
        const float px = layout::xForFrequency (point.freq);
        const float py = layout::yForAmount (point.amount);
        const auto text = pointReadoutText (readoutPoint);

        const float w = advance * (float) text.length() + 14.0f;
        float x = px - w / 2.0f;
        // The left edge stays at least at 30, and otherwise the right edge stays at most at 650.
        x = x < 30.0f ? 30.0f : juce::jmin (x, 650.0f - w);
        // Near the plot's top edge the chip goes below the point.
        const float y = py < 118.0f ? py + 22.0f : py - 39.0f;

        g.setColour (p.readout);
        g.fillRect (juce::Rectangle<float> (x, y, w, 19.0f));
        pelr::ui::drawTextAt (g, font, x + 7.0f, y + 13.5f, text, p.onReadout, 0);
    }
}
