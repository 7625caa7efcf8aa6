// The value chips measured in the painted view: each chip's edges and its text's ink, found in the pixels, give
// the room on each side of the text; the text's own box comes from its ink and the font's side bearings.

#include "PaintTestSupport.h"
#include "PlotAxes.h"
#include "ui/DrawingKit.h"

#include <cmath>
#include <functional>

using pelr::test::colourDistance;
using pelr::test::PaintedView;
using pelr::test::probeColours;

namespace
{
using pelr::test::plot::levelAt;
using pelr::test::plot::xOf;
using pelr::test::plot::yOfAmount;

/** Every character of Departure Mono advances 350 of its 550 units per em: 7 units at 11 points. */
constexpr float advance = 350.0f / 550.0f * 11.0f;

/** How far a pixel lies from one colour towards another, 0..1: the share of the second colour in a blend. */
float share (juce::Colour pixel, juce::Colour from, juce::Colour to)
{
    return juce::jlimit (
        0.0f, 1.0f, (float) colourDistance (pixel, from) / (float) juce::jmax (1, colourDistance (to, from)));
}

/** Where a filled area ends along a line of pixels, in pixels: walking from an index inside it in a direction
    (+1 or -1) until a pixel is mostly the outside colour; the edge pixels' shares of the fill place the edge
    within its pixel. */
float edgeAlong (const std::function<juce::Colour (int)>& pixel, int inside, int step, juce::Colour fill,
                 juce::Colour outside)
{
    const auto covered = [&] (int i) { return share (pixel (i), outside, fill); };
    int i = inside;

    for (int n = 0; n < 4000 && covered (i) > 0.5f; ++n)
        i += step;

    return step < 0 ? (float) (i + 2) - covered (i) - covered (i + 1)
                    : (float) (i - 1) + covered (i - 1) + covered (i);
}

/** A chip and its text as the render shows them, in view units. */
struct MeasuredChip
{
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    float inkLeft = 0.0f, inkRight = 0.0f;
};

enum class Chip
{
    readout,
    stateLine,
    knobValue,
    scale
};

/** A chip to measure: the text on it and where the chip should lie with the font's real advance. */
struct ChipCase
{
    Chip kind;
    double hz, amount, octaves; // the selected point of a readout
    const char* text;
    juce::Rectangle<float> chip;
    float edgeBelowTop; // a row clear of the text, where the chip's side edges show

    float edgeY() const { return chip.getY() + edgeBelowTop; }

    /** The text's baseline: 13.5 under a readout's or the state line's top, 12.5 under a knob value's, 11 under
        a scale chip's. */
    float baseline() const
    {
        return chip.getY() + (kind == Chip::knobValue ? 12.5f : kind == Chip::scale ? 11.0f : 13.5f);
    }

    /** The room on each side of the text: 7 units on a readout and the state line, 6 on a knob's value, 4 on a
        scale chip. */
    float padding() const { return kind == Chip::knobValue ? 6.0f : kind == Chip::scale ? 4.0f : 7.0f; }

    /** The readout and the knob's value chips are opaque; the state line's and the scale chips are translucent
        over the analyser, which a flat comb line under them shows. */
    bool opaque() const { return kind == Chip::readout || kind == Chip::knobValue; }
};

/** The text that the view gives the chip of a case. */
juce::String shownText (PelloraView& view, Chip kind)
{
    switch (kind)
    {
        case Chip::readout:
            return view.pointReadoutText (0);
        case Chip::stateLine:
            return view.stateLineText();
        case Chip::knobValue:
            return view.valueText (PelloraView::Control::output);
        case Chip::scale:
            break;
    }
    return "200%";
}

/** The colour of the text on the chip of a case. */
juce::Colour inkOf (Chip kind)
{
    const auto c = probeColours (false);
    return kind == Chip::stateLine ? c.text : kind == Chip::scale ? c.textMuted : c.ground;
}

/** Where the font puts the ink of a text laid out from the origin on its baseline: its outlines' bounds. */
juce::Rectangle<float> inkBoundsOf (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (pelr::ui::Theme::getShared()->value, text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds();
}

/** Measures the chip of a case: its side edges on the row edgeY, its top and bottom (opaque chips only) on a
    column in its left padding, and the ink of its text across the text's rows. */
MeasuredChip measure (const juce::Image& image, float scale, const ChipCase& k)
{
    const auto inkBounds = inkBoundsOf (juce::CharPointer_UTF8 (k.text));
    const auto ink = inkOf (k.kind);
    MeasuredChip m;
    const int row = (int) std::floor (k.edgeY() * scale);
    const auto alongRow = [&] (int x) { return image.getPixelAt (x, row); };
    const auto px = [scale] (float units) { return (int) std::floor (units * scale); };

    const auto fill = alongRow (px (k.chip.getCentreX()));
    m.left = edgeAlong (alongRow, px (k.chip.getCentreX()), -1, fill, alongRow (px (k.chip.getX() - 3.0f))) /
             scale;
    m.right =
        edgeAlong (alongRow, px (k.chip.getCentreX()), 1, fill, alongRow (px (k.chip.getRight() + 3.0f))) /
        scale;

    if (k.opaque())
    {
        const int column = px (m.left + 1.5f);
        const auto alongColumn = [&] (int y) { return image.getPixelAt (column, y); };
        m.top = edgeAlong (alongColumn, row, -1, fill, alongColumn (px (k.chip.getY() - 3.0f))) / scale;
        m.bottom =
            edgeAlong (alongColumn, row, 1, fill, alongColumn (px (k.chip.getBottom() + 3.0f))) / scale;
    }

    // The text's ink: per column of whole chip pixels, the largest share of the ink colour over the text's rows.
    const auto under = image.getPixelAt (px (m.left + 1.5f), px (k.baseline() - 3.0f));
    const int firstRow = px (k.baseline() + inkBounds.getY()),
              lastRow = px (k.baseline() + inkBounds.getBottom());
    const auto inkIn = [&] (int x)
    {
        float most = 0.0f;
        for (int y = firstRow; y <= lastRow; ++y)
            most = juce::jmax (most, share (image.getPixelAt (x, y), under, ink));
        return most;
    };

    const int first = (int) std::ceil (m.left * scale), last = (int) std::floor (m.right * scale) - 1;
    constexpr float trace = 0.1f; // below this a column's share is what lies under a translucent chip

    for (int x = first; x <= last; ++x)
        if (const float c = inkIn (x); c > trace)
        {
            m.inkLeft = ((float) x + 1.0f - c) / scale;
            break;
        }

    for (int x = last; x >= first; --x)
        if (const float c = inkIn (x); c > trace)
        {
            m.inkRight = ((float) x + c) / scale;
            break;
        }

    return m;
}

/** A flat original comb line at a height (the result level with it, so nothing between them is drawn): it
    shows the edges of a translucent chip that lies over it. */
void flatCombAt (PaintedView& v, float y)
{
    v.setBands (levelAt (y), levelAt (y));
}

/** The view in the state that shows the chip of a case. */
void setUp (PaintedView& v, const ChipCase& k)
{
    switch (k.kind)
    {
        case Chip::readout:
            v.addPoint (k.hz, k.amount, k.octaves);
            PelloraViewTestAccess::selectedPoint (v.view) = 0;
            break;
        case Chip::stateLine:
            v.shown().delta = true;
            flatCombAt (v, k.edgeY());
            break;
        case Chip::knobValue:
            v.shown().output = -24.0f;
            PelloraViewTestAccess::hover (v.view) = { PelloraView::Control::output, 0 };
            break;
        case Chip::scale:
            flatCombAt (v, k.edgeY());
            break;
    }
}

const float x1k = xOf (1000.0), y145 = yOfAmount (1.45);

// With 7 units a character: a readout chip is 7 * n + 14 wide and 19 high, centred on its point but kept within
// x 30..650, 22 below a point within 46 units of the plot's top, else 39 above it. The state line's chip lies
// at (32, 80), 7 * n + 14 wide and 19 high; a knob's value chip 7 * n + 12 wide from y 481, 17 high, centred on
// the knob; a scale chip 7 * n + 8 wide and 15 high, ending at x 650.
const ChipCase chipCases[] = {
    // The longest readout, below a point on the plot's top edge, pushed in from the right edge.
    { Chip::readout, 9900.0, 2.0, 4.0, "9.9 kHz  200%  4.0 oct", { 482, 94, 168, 19 }, 17.5f },
    // Centred above its point.
    { Chip::readout, 1000.0, 1.45, 1.0, "1.0 kHz  145%  1.0 oct", { x1k - 84, y145 - 39, 168, 19 }, 1.5f },
    // On the left edge, from x 30.
    { Chip::readout, 20.0, 1.0, 4.0, "20 Hz  100%  4.0 oct", { 30, 206, 154, 19 }, 1.5f },
    // On the bottom edge and pushed in from the right edge.
    { Chip::readout, 20000.0, 0.0, 4.0, "20 kHz  0%  4.0 oct", { 503, 379, 147, 19 }, 1.5f },
    // The longest state line.
    { Chip::stateLine, 0, 0, 0, "Delta: you hear only what's removed", { 32, 80, 259, 19 }, 1.5f },
    // The Output knob's value at -24 dB, hovered.
    { Chip::knobValue, 0, 0, 0, u8"\u221224.0 dB", { 858, 481, 68, 17 }, 1.5f },
    { Chip::scale, 0, 0, 0, "200%", { 614, 77, 36, 15 }, 1.5f },
};
} // namespace

TEST (PaintChips, EachSideOfAChipKeepsItsPaddingAndTheTextsInkStaysInside)
{
    for (const auto& k : chipCases)
    {
        const juce::String text (juce::CharPointer_UTF8 (k.text));
        const auto inkBounds = inkBoundsOf (text);
        const float box = advance * (float) text.length();
        ASSERT_TRUE (k.edgeY() < k.baseline() + inkBounds.getY() - 1.0f ||
                     k.edgeY() > k.baseline() + inkBounds.getBottom())
            << k.text << ": the measuring row must miss the text";

        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (testing::Message() << k.text << " at scale " << scale);
            PaintedView v;
            setUp (v, k);
            ASSERT_EQ (shownText (v.view, k.kind), text);
            const auto m = measure (v.render (scale), scale, k);

            // The chip where its rules put it, with the font's real advance.
            EXPECT_NEAR (m.left, k.chip.getX(), 0.25f);
            EXPECT_NEAR (m.right, k.chip.getRight(), 0.25f);

            // The text's box found from its ink and the side bearings of its first and last glyph.
            const float textLeft = m.inkLeft - inkBounds.getX();
            const float textRight = m.inkRight + (box - inkBounds.getRight());
            EXPECT_NEAR (textLeft - m.left, k.padding(), 1.0f);
            EXPECT_NEAR (m.right - textRight, k.padding(), 1.0f);

            // All the text's ink, as the font lays it out from either end of the text, lies on the chip: the ink
            // seen at one end places the other end's ink, which a chip too narrow would have cut off.
            EXPECT_LE (textLeft + inkBounds.getRight(), m.right);
            EXPECT_GE (textRight - box + inkBounds.getX(), m.left);
            EXPECT_GE (k.baseline() + inkBounds.getY(), k.chip.getY());
            EXPECT_LE (k.baseline() + inkBounds.getBottom(), k.chip.getBottom());
        }
    }
}

TEST (PaintChips, ReadoutChipStaysInsideTheAnalyserNearEachEdge)
{
    // The readout cases above lie at the plot's top, left and bottom edges, two of them pushed off the right one,
    // and one in the middle: each chip, as measured, lies within the analyser area (24, 72, 632, 346), its top
    // and bottom where the point's height puts them.
    for (const auto& k : chipCases)
    {
        if (k.kind != Chip::readout)
            continue;

        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (testing::Message() << k.text << " at scale " << scale);
            PaintedView v;
            setUp (v, k);
            const auto m = measure (v.render (scale), scale, k);

            EXPECT_GE (m.left, 24.0f);
            EXPECT_LE (m.right, 656.0f);
            EXPECT_GE (m.top, 72.0f);
            EXPECT_LE (m.bottom, 418.0f);
            EXPECT_NEAR (m.top, k.chip.getY(), 0.25f);
            EXPECT_NEAR (m.bottom, k.chip.getBottom(), 0.25f);
        }
    }
}
