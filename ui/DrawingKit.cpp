/*
 * Small drawing helpers for the editor: text placed by its baseline, straight and dashed lines,
 * rings, discs, arcs and pills. Angles are in degrees, with 0 at the top of the circle and growing
 * clockwise, because the y axis points down. Each helper sets the Graphics context's colour before
 * it draws, so the context keeps that colour afterwards.
 */
#include "ui/DrawingKit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelr::ui
{
namespace
{
// Degrees times this gives radians: pi / 180.
constexpr float degreesToRadians = 0.017453292f;
// Arcs whose two angles differ by less than this draw nothing.
constexpr float smallestArcDegrees = 0.05f;

} // namespace

// Non-finite values are compared exactly, so two equal infinities match and NaN matches nothing.
// Finite values match when their difference is at most the smallest normal float, or at most one
// epsilon scaled by the larger magnitude. For example, 100 and the next float above it differ by
// about 7.6e-6, and epsilon times 100 is about 1.2e-5, so they count as equal.
bool nearlyEqual (float a, float b) noexcept
{
    if (!(std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min() ||
           diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// An align of 0 keeps x as the left edge, 1 centres the text on x, and any other value makes x the
// right edge. For example, a 40 px wide text with align 1 starts at x - 20.
void drawTextAt (juce::Graphics& g, const juce::Font& font, float x, float baseline, const juce::String& text,
                 juce::Colour colour, int align)
{
    // Empty text returns before the colour is set.
    if (text.isEmpty())
        return;

    if (align != 0)
    {
        const auto w = textWidth (font, text);
        x -= align == 1 ? w * 0.5f : w;
    }

    // The glyphs are laid out with their baseline at the given y, not with the top of the line
    // there.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    g.setColour (colour);
    glyphs.draw (g, juce::AffineTransform());
}

void drawLine (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::Colour colour,
               float thickness)
{
    g.setColour (colour);

    // Axis-aligned lines as rectangles: their edges stay where the geometry puts them, without a stroker.
    if (nearlyEqual (x1, x2))
        g.fillRect (
            juce::Rectangle<float> (x1 - thickness * 0.5f, std::min (y1, y2), thickness, std::abs (y2 - y1)));
    else if (nearlyEqual (y1, y2))
        g.fillRect (
            juce::Rectangle<float> (std::min (x1, x2), y1 - thickness * 0.5f, std::abs (x2 - x1), thickness));
    else
        g.drawLine (juce::Line<float> (x1, y1, x2, y2), thickness);
}

void drawDashedLine (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::Colour colour,
                     float thickness, float dash, float gap)
{
    g.setColour (colour);

    // The direction and length are worked in double precision, so long lines add up dash positions
    // with less rounding.
    const double dx = (double) x2 - (double) x1;
    const double dy = (double) y2 - (double) y1;
    const double length = std::hypot (dx, dy);

    // Lines under 0.1 px draw nothing, which also keeps the division by length away from near-zero
    // values.
    if (length < 0.1)
        return;

    const double pattern[2] = { (double) dash, (double) gap };
    // s is a fraction of the way from the first point to the second: 0 gives (x1, y1) and 1 gives
    // (x2, y2).
    const auto pointAt = [&] (double s)
    { return juce::Point<float> ((float) (x1 + s * dx), (float) (y1 + s * dy)); };

    double p = 0.0;
    int i = 0;

    for (;;)
    {
        // The pattern alternates dash and gap as fractions of the length, and it starts with a
        // dash at the first point. For example, a length of 100 with dash 4 and gap 2 draws 0 to
        // 0.04, skips to 0.06, draws to 0.10, and so on; the last dash is cut off at 1.
        const double q = p + pattern[i] / length;

        if (i == 0)
            g.drawLine (juce::Line<float> (pointAt (p), pointAt (std::min (q, 1.0))), thickness);

        if (q >= 1.0)
            break;

        i = 1 - i;
        p = q;
    }
}

void drawRing (juce::Graphics& g, float cx, float cy, float r, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    // The ellipse's box is 2r square, so the stroke is centred on radius r.
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, thickness);
}

void fillDisc (juce::Graphics& g, float cx, float cy, float r, juce::Colour colour)
{
    g.setColour (colour);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
}

juce::Path arcPath (float cx, float cy, float r, float fromDeg, float toDeg)
{
    juce::Path path;

    // Near-equal angles give an empty path; callers check isEmpty.
    if (std::abs (toDeg - fromDeg) < smallestArcDegrees)
        return path;

    // Always clockwise from the smaller angle, so 350 -> 10 is the long way round.
    const auto a = std::min (fromDeg, toDeg);
    const auto b = std::max (fromDeg, toDeg);
    // The final true starts the arc as a new subpath instead of joining it to earlier points.
    path.addCentredArc (cx, cy, r, r, 0.0f, a * degreesToRadians, b * degreesToRadians, true);
    return path;
}

void strokeArc (juce::Graphics& g, float cx, float cy, float r, float fromDeg, float toDeg,
                juce::Colour colour, float thickness)
{
    if (std::abs (toDeg - fromDeg) < smallestArcDegrees)
        return;

    const auto path = arcPath (cx, cy, r, fromDeg, toDeg);

    if (path.isEmpty())
        return;

    g.setColour (colour);
    // Butt caps make the stroke end exactly at the two angles, with no overhang.
    g.strokePath (path,
                  juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt),
                  juce::AffineTransform());
}

juce::Point<float> pointOnCircle (float cx, float cy, float r, float deg)
{
    const auto theta = deg * degreesToRadians;
    // Sine gives x and minus cosine gives y, which puts 0 degrees straight up. For example, 90
    // degrees gives (cx + r, cy).
    return { cx + r * std::sin (theta), cy - r * std::cos (theta) };
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    // The width of the laid-out line's glyph boxes, whitespace included.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // Passing true includes whitespace, so trailing spaces widen the result; drawTextAt relies on
    // this width when it aligns.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

void fillPill (juce::Graphics& g, const juce::Rectangle<float>& r, juce::Colour colour)
{
    g.setColour (colour);
    // A corner radius of half the shorter side makes the short ends full semicircles.
    g.fillRoundedRectangle (r, std::min (r.getWidth(), r.getHeight()) * 0.5f);
}

void drawPill (juce::Graphics& g, const juce::Rectangle<float>& r, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    // The outline uses the same radius as fillPill, so a drawn pill traces a filled one of the
    // same rectangle.
    g.drawRoundedRectangle (r, std::min (r.getWidth(), r.getHeight()) * 0.5f, thickness);
}
} // namespace pelr::ui
