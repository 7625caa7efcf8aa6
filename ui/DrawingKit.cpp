#include "ui/DrawingKit.h"

// Drawing kit: to be written.
namespace pelr::ui
{
void drawTextAt (juce::Graphics&, const juce::Font&, float, float, const juce::String&, juce::Colour, int) {}
void drawLine (juce::Graphics&, float, float, float, float, juce::Colour, float) {}
void drawDashedLine (juce::Graphics&, float, float, float, float, juce::Colour, float, float, float) {}
void drawRing (juce::Graphics&, float, float, float, juce::Colour, float) {}
void fillDisc (juce::Graphics&, float, float, float, juce::Colour) {}
void strokeArc (juce::Graphics&, float, float, float, float, float, juce::Colour, float) {}
juce::Path arcPath (float, float, float, float, float) { return {}; }
juce::Point<float> pointOnCircle (float, float, float, float) { return {}; }
float textWidth (const juce::Font&, const juce::String&) { return 0.0f; }
void fillPill (juce::Graphics&, const juce::Rectangle<float>&, juce::Colour) {}
void drawPill (juce::Graphics&, const juce::Rectangle<float>&, juce::Colour, float) {}
} // namespace pelr::ui
