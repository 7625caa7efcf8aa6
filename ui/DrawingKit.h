#pragma once

#include <juce_graphics/juce_graphics.h>

/** The painters' primitives. Coordinates are in the context's current units; every function sets its own
    colour. Angles are degrees clockwise from twelve o'clock. */
namespace pelr::ui
{
/** One line of text on a baseline: align 0 starts at x, 1 centres on x, anything else ends at x. */
void drawTextAt (juce::Graphics& g, const juce::Font& font, float x, float baseline, const juce::String& text,
                 juce::Colour colour, int align);
/** A straight line; vertical and horizontal ones are filled rectangles. */
void drawLine (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::Colour colour,
               float thickness);
/** A dashed line that starts with a dash at (x1, y1). */
void drawDashedLine (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::Colour colour,
                     float thickness, float dash, float gap);
/** A circle outline centred on the radius. */
void drawRing (juce::Graphics& g, float cx, float cy, float r, juce::Colour colour, float thickness);
void fillDisc (juce::Graphics& g, float cx, float cy, float r, juce::Colour colour);
/** The arc between two angles, always clockwise from the smaller to the larger; nothing under 0.05 degrees. */
void strokeArc (juce::Graphics& g, float cx, float cy, float r, float fromDeg, float toDeg,
                juce::Colour colour, float thickness);
juce::Path arcPath (float cx, float cy, float r, float fromDeg, float toDeg);
juce::Point<float> pointOnCircle (float cx, float cy, float r, float deg);
float textWidth (const juce::Font& font, const juce::String& text);
/** A rounded rectangle whose corner size is half its smaller side. */
void fillPill (juce::Graphics& g, const juce::Rectangle<float>& r, juce::Colour colour);
void drawPill (juce::Graphics& g, const juce::Rectangle<float>& r, juce::Colour colour, float thickness);

/** Equal within the smallest normal float, or within one float epsilon of the larger magnitude. JUCE 7's
    approximatelyEqual scales by the larger signed value, which leaves negative values (coordinates, decibels)
    no relative tolerance, so the test is written out here. */
bool nearlyEqual (float a, float b) noexcept;
} // namespace pelr::ui
