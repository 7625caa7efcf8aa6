/*
 * Paints the header, the two-segment switches, the pills, the bypass button, the Amount dial, the
 * three small knobs, the Shape slider, the credit, the legend and the tooltip. All coordinates are
 * in the fixed 960 by 600 view space. Colours come from palette, which must be set before
 * painting, and fonts come from theme. Values come from the shown snapshot, except that paintKnob
 * reads its parameter directly. hover and pressed thicken outlines, enlarge the Amount dot and
 * back value readouts with the readout colour.
 */
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "ui/DrawingKit.h"

namespace
{
namespace layout = pelr::ui::layout;
using pelr::ui::drawLine;
using pelr::ui::drawTextAt;
using pelr::ui::pointOnCircle;

// These are the alignment codes passed to drawTextAt.
constexpr int alignLeft = 0, alignCentre = 1, alignRight = 2;

/** A dial's angle for a normalised value: -135 degrees (seven-thirty) through 0 (twelve) to 135. */
float dialAngle (double normalised) noexcept
{
    // A normalised 0 gives -135, 0.5 gives 0 and 1 gives 135.
    return (float) (normalised * 270.0 - 135.0);
}

/** Tooltip lines are sized by characters at 12 units of font height, 0.52 per character. */
constexpr float tooltipCharWidth = 12.0f * 0.52f;
} // namespace

void PelloraView::paintHeader (juce::Graphics& g)
{
    const auto& p = *palette;

    // The wordmark follows the theme. An empty path draws nothing.
    if (const auto& wordmark = shown.darkTheme ? theme->wordmarkDark : theme->wordmark;
        !wordmark.path.isEmpty())
    {
        g.setColour (wordmark.fill);
        g.fillPath (wordmark.path, juce::AffineTransform::translation (24.0f, 38.0f));
    }

    paintSwitch (g, layout::characterSwitch, Control::character, shown.character);
    paintSwitch (g, layout::qualitySwitch, Control::quality, shown.quality);

    drawTextAt (g, theme->value, 760.0f, 32.0f, juce::String (shown.latencyMs) + " ms", p.textMuted,
                alignLeft);

    paintPill (g, layout::deltaPill, Control::delta, "Delta", shown.delta, p.hand, p.onHand, theme->button);
    paintBypass (g);
}

void PelloraView::paintSwitch (juce::Graphics& g, const layout::Switch& s, Control c, int selected)
{
    const auto& p = *palette;
    // Switches taller than 28 units use the button font and shorter ones the label font.
    const auto& font = s.height > 28.0f ? theme->button : theme->label;
    const float w0 = s.segments[0].width, w1 = s.segments[1].width;

    pelr::ui::drawPill (g, { s.x, s.y, w0 + w1, s.height }, p.text, 1.5f);

    for (int i = 0; i < 2; ++i)
    {
        const float x = i == 0 ? s.x : s.x + w0;
        const float w = s.segments[i].width;

        // The selected segment is filled inset by 3. A hovered, unselected segment is outlined
        // inset by 3.5. jmax stops narrow segments from getting negative sizes.
        if (i == selected)
            pelr::ui::fillPill (
                g, { x + 3.0f, s.y + 3.0f, juce::jmax (w - 6.0f, 0.0f), juce::jmax (s.height - 6.0f, 0.0f) },
                p.selected);
        else if (hover.control == c && hover.index == i)
            pelr::ui::drawPill (
                g, { x + 3.5f, s.y + 3.5f, juce::jmax (w - 7.0f, 0.0f), juce::jmax (s.height - 7.0f, 0.0f) },
                p.text, lineWidth (1.0f));

        // The text sits 4.5 units below the vertical centre so that it appears centred.
        drawTextAt (g, font, x + w / 2.0f, s.y + s.height / 2.0f + 4.5f, s.segments[i].label,
                    i == selected ? p.onSelected : p.text, alignCentre);
    }
}

void PelloraView::paintPill (juce::Graphics& g, const juce::Rectangle<float>& r, Control c,
                             const juce::String& label, bool on, juce::Colour onFill, juce::Colour onText,
                             const juce::Font& font)
{
    const auto& p = *palette;
    // Hover thickens the outline from 1.5 to 2.5. When on, the pill is filled and outlined in
    // onFill.
    const float outline = hover.control == c ? 2.5f : 1.5f;

    if (on)
        pelr::ui::fillPill (g, r, onFill);

    pelr::ui::drawPill (g, r, on ? onFill : p.text, outline);
    drawTextAt (g, font, r.getX() + r.getWidth() / 2.0f, r.getY() + r.getHeight() / 2.0f + 4.5f, label,
                on ? onText : p.text, alignCentre);
}

void PelloraView::paintBypass (juce::Graphics& g)
{
    const auto& p = *palette;
    constexpr float cx = layout::bypassX, cy = layout::bypassY;

    if (shown.bypass)
        pelr::ui::fillDisc (g, cx, cy, 16.0f, p.selected);

    pelr::ui::drawRing (g, cx, cy, 16.0f, p.text, hover.control == Control::bypass ? 2.5f : 1.5f);

    // A power symbol: an open circle with its gap at the top, and a bar through the gap.
    const auto symbol = shown.bypass ? p.onSelected : p.text;
    // The arc runs from 38 to 322 degrees, which leaves a 76-degree opening for the bar.
    pelr::ui::strokeArc (g, cx, cy + 1.0f, 7.0f, 38.0f, 322.0f, symbol, 2.0f);
    drawLine (g, cx, 19.0f, cx, 27.0f, symbol, 2.0f);
}

void PelloraView::paintAmount (juce::Graphics& g)
{
    const auto& p = *palette;
    constexpr float cx = layout::amountX, cy = layout::amountY;

    // a is Amount as 0..1, and theta is its dial angle, the same mapping as dialAngle.
    const float a = shown.amount / 100.0f;
    const float theta = a * 270.0f - 135.0f;
    const bool h = isHighlighted (Control::amount);
    const auto valueColour = shown.bypass ? p.textMuted : p.hand;
    const auto ringColour = shown.bypass ? p.textMuted : p.text;

    drawTextAt (g, theme->title, cx, 100.0f, "Amount", p.text, alignCentre);

    // Eleven ticks sit 27 degrees apart. Ticks 0, 5 and 10 reach 113 instead of 109.
    for (int i = 0; i <= 10; ++i)
    {
        const float phi = (float) i / 10.0f * 270.0f - 135.0f;
        const auto inner = pointOnCircle (cx, cy, 104.0f, phi);
        const auto outer = pointOnCircle (cx, cy, i % 5 == 0 ? 113.0f : 109.0f, phi);
        drawLine (g, inner.x, inner.y, outer.x, outer.y, h ? p.text : p.textMuted, 1.25f);
    }

    pelr::ui::strokeArc (g, cx, cy, 96.0f, -135.0f, 135.0f, p.grid, 2.0f);
    pelr::ui::strokeArc (g, cx, cy, 96.0f, -135.0f, theta, valueColour, 2.0f);

    // The ring keeps its outer edge at radius 84 and thickens inwards as Amount falls; a 3-unit gap each side
    // of the pointer's angle.
    const float thickness = 44.0f - 42.5f * a;
    // At Amount 0, the thickness is 44 and the radius 62. At 100, the thickness is 1.5 and the
    // radius 83.25. The gap converts 3 units of arc into degrees: at radius 62 that is about 2.77
    // degrees.
    const float radius = 84.0f - thickness / 2.0f;
    const float gap = 3.0f / radius * 57.295776f;
    pelr::ui::strokeArc (g, cx, cy, radius, theta + gap, theta + 360.0f - gap, ringColour, thickness);

    const auto dot = pointOnCircle (cx, cy, 96.0f, theta);
    const float dotRadius = pressed.control == Control::amount ? 7.5f : 5.5f;
    // A ground-coloured disc one unit larger cuts a halo into the arcs around the dot.
    pelr::ui::fillDisc (g, dot.x, dot.y, dotRadius + 1.0f, p.ground);
    pelr::ui::fillDisc (g, dot.x, dot.y, dotRadius, valueColour);

    if (h)
    {
        g.setColour (p.readout);
        g.fillRect (juce::Rectangle<float> (768.0f, 334.0f, 80.0f, 32.0f));
    }

    drawTextAt (g, theme->valueLarge, cx, 358.0f, percentText (shown.amount), h ? p.onReadout : p.text,
                alignCentre);
}

void PelloraView::paintKnob (juce::Graphics& g, Control c, const juce::String& label, float cx)
{
    const auto& p = *palette;
    constexpr float cy = layout::knobY;
    auto* parameter = getParameter (c);

    // The normalised value is read straight from the parameter, not from shown.
    const double v = parameter != nullptr ? (double) parameter->getValue() : 0.0;
    const float theta = dialAngle (v);
    const bool h = isHighlighted (c);

    // Output's arc grows from its 0 dB mark to either side; the others grow from their minimum.
    float zero = -135.0f;
    if (c == Control::output && parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        // The arc starts at the dial angle of 0 dB. For a range symmetric about 0 dB, that is 0.5,
        // or 0 degrees, so the arc grows left for cuts and right for boosts.
        zero = dialAngle (range.convertTo0to1 (range.snapToLegalValue (0.0f)));
    }

    pelr::ui::strokeArc (g, cx, cy, 29.0f, -135.0f, 135.0f, p.grid, 3.5f);
    pelr::ui::strokeArc (g, cx, cy, 29.0f, zero, theta, shown.bypass ? p.textMuted : p.hand, 3.5f);

    if (c == Control::output)
    {
        const auto inner = pointOnCircle (cx, cy, 33.0f, zero);
        const auto outer = pointOnCircle (cx, cy, 38.0f, zero);
        drawLine (g, inner.x, inner.y, outer.x, outer.y, h ? p.text : p.textMuted, 1.25f);
    }

    // The ground disc covers the arcs inside radius 22. The pointer runs from 5.5 to 19.5 along
    // theta.
    pelr::ui::fillDisc (g, cx, cy, 22.0f, p.ground);
    pelr::ui::drawRing (g, cx, cy, 22.0f, p.text, h ? 2.5f : 1.5f);

    const auto from = pointOnCircle (cx, cy, 5.5f, theta);
    const auto to = pointOnCircle (cx, cy, 19.5f, theta);
    drawLine (g, from.x, from.y, to.x, to.y, p.text, 3.0f);

    drawTextAt (g, theme->label, cx, 474.0f, label, p.text, alignCentre);

    const auto text = valueText (c);

    if (h)
    {
        // Sized by counting characters of the monospaced value font.
        const float w = theme->valueAdvance * (float) text.length() + 12.0f;
        g.setColour (p.readout);
        g.fillRect (juce::Rectangle<float> (cx - w / 2.0f, 481.0f, w, 17.0f));
    }

    drawTextAt (g, theme->value, cx, 493.5f, text, h ? p.onReadout : p.textMuted, alignCentre);
}

void PelloraView::paintShape (juce::Graphics& g)
{
    const auto& p = *palette;
    const float s = shown.shape;
    const float c = layout::shapeTrackStart + (layout::shapeTrackEnd - layout::shapeTrackStart) * s / 100.0f;
    // Body is Shape rounded, and Harmonics shows 100 minus Body, so the two always add to 100.
    // Shape 30.4 shows Harmonics 70% and Body 30%.
    const int body = juce::roundToInt (s);

    drawTextAt (g, theme->label, 340.0f, 492.0f, "Shape", p.text, alignCentre);

    drawLine (g, layout::shapeTrackStart, 514.0f, layout::shapeTrackEnd, 514.0f, p.grid, 3.0f);
    drawLine (g, 340.0f, 508.0f, 340.0f, 520.0f, p.grid, 1.5f);

    drawTextAt (g, theme->label, 106.0f, 512.0f, "Harmonics", p.text, alignRight);
    drawTextAt (g, theme->value, 106.0f, 527.0f, juce::String (100 - body) + "%", p.textMuted, alignRight);
    drawTextAt (g, theme->label, 574.0f, 512.0f, "Body", p.text, alignLeft);
    drawTextAt (g, theme->value, 574.0f, 527.0f, juce::String (body) + "%", p.textMuted, alignLeft);

    // The thumb is a 16 by 30 pill centred on c. When highlighted, it gets a 24 by 38 outline
    // around it.
    pelr::ui::fillPill (g, { c - 8.0f, 499.0f, 16.0f, 30.0f }, p.selected);
    drawLine (g, c, 507.0f, c, 521.0f, p.onSelected, 2.0f);

    if (isHighlighted (Control::shape))
        pelr::ui::drawPill (g, { c - 12.0f, 495.0f, 24.0f, 38.0f }, p.text, 1.5f);
}

void PelloraView::paintCredit (juce::Graphics& g)
{
    const auto& credit = shown.darkTheme ? theme->creditDark : theme->credit;
    const auto box = credit.viewBox;

    // Fitted into (24, 566, 54, 15): left-aligned, centred vertically.
    if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
    {
        const float s = juce::jmin (15.0f / box.getHeight(), 54.0f / box.getWidth());
        g.setColour (credit.fill);
        g.fillPath (credit.path, juce::AffineTransform::scale (s).translated (
                                     24.0f - box.getX() * s,
                                     566.0f + (15.0f - box.getHeight() * s) / 2.0f - box.getY() * s));
    }

    drawTextAt (g, theme->value, 86.0f, 578.0f, "0.9.1", palette->textMuted, alignLeft);
}

void PelloraView::paintLegend (juce::Graphics& g)
{
    const auto& p = *palette;
    // Delta only counts when bypass is off. Then Result drops to a muted hairline and the Removed
    // bars become thick and take the hand colour.
    const bool deltaShown = shown.delta && !shown.bypass;
    const float hair = lineWidth (1.0f);

    drawLine (g, 24.0f, 60.0f, 42.0f, 60.0f, deltaShown ? p.textMuted : p.result, deltaShown ? hair : 2.0f);
    drawLine (g, 100.0f, 60.0f, 118.0f, 60.0f, shown.bypass ? p.textMuted : p.original, hair);

    for (const float x : { 191.0f, 196.0f, 201.0f, 206.0f })
        drawLine (g, x, 55.0f, x, 65.0f, deltaShown ? p.hand : p.removed, deltaShown ? 2.0f : hair);

    drawTextAt (g, theme->label, 48.0f, 64.0f, "Result", p.textMuted, alignLeft);
    drawTextAt (g, theme->label, 124.0f, 64.0f, "Original", p.textMuted, alignLeft);
    drawTextAt (g, theme->label, 214.0f, 64.0f, "Removed", p.textMuted, alignLeft);
}

void PelloraView::paintTooltip (juce::Graphics& g)
{
    // A target with empty help text draws no tooltip.
    const auto text = helpText (tooltipTarget);

    if (text.isEmpty())
        return;

    const auto lines = wrapText (text);
    int longest = 0;
    float widest = 0.0f;

    for (const auto& line : lines)
    {
        longest = juce::jmax (longest, line.length());
        widest = juce::jmax (widest, pelr::ui::textWidth (theme->tooltip, line));
    }

    // The width is the larger of the per-character estimate and the measured width, capped at 220.
    // Thirty characters give 30 × 6.24 + 20 = 207.2.
    const float w =
        juce::jmin (220.0f, juce::jmax ((float) longest * tooltipCharWidth + 20.0f, widest + 14.0f));
    // Each line takes 16 units, plus 12 in all: three lines give a height of 60.
    const float h = 16.0f * (float) lines.size() + 12.0f;
    float x, y;

    // Below the control, or above it when it would pass y 592; without an anchor, by the pointer.
    if (const auto anchor = controlBounds (tooltipTarget))
    {
        x = anchor->getCentreX() - w / 2.0f;
        y = anchor->getBottom() + 8.0f;
        if (y + h > 592.0f)
            y = anchor->getY() - 8.0f - h;
    }
    else
    {
        x = lastPointer.x - w / 2.0f;
        y = lastPointer.y + 18.0f;
        if (y + h > 592.0f)
            y = lastPointer.y - 18.0f - h;
    }

    // Keeps the tooltip at least 8 units inside the left and right edges. Its width of at most 220
    // always fits.
    x = x < 8.0f ? 8.0f : juce::jmin (x, 952.0f - w);

    g.setColour (palette->readout);
    g.fillRect (juce::Rectangle<float> (x, y, w, h));

    for (int i = 0; i < lines.size(); ++i)
        drawTextAt (g, theme->tooltip, x + 10.0f, y + 17.0f + 16.0f * (float) i, lines[i], palette->onReadout,
                    alignLeft);
}
