// The Theme's fonts draw their em at the point height whatever unit the platform's typeface scales a loaded
// font by. Built into the editor tests on Linux and into the Windows font tests, which run under Wine.

#include "ui/Theme.h"

#include <gtest/gtest.h>

using pelr::ui::Theme;

namespace
{
/** One of the Theme's fonts and the figures of the letter H in its file, in font units. */
struct EmCase
{
    const char* name;
    juce::Font Theme::*font;
    float pointHeight;
    float advance; // hmtx advance width of "H"
    float top;     // highest point of the outline of "H" (its yMax in glyf, or its CFF charstring's bounds)
    float unitsPerEm; // head
};

// Read from the font files with fontTools (TTFont: head.unitsPerEm, hmtx["H"], the glyph's bounds).
const EmCase emCases[] = {
    { "title", &Theme::title, 15.0f, 1376.0f, 1350.0f, 2000.0f },        // Anybody Bold
    { "button", &Theme::button, 13.0f, 1317.0f, 1350.0f, 2000.0f },      // Anybody SemiBold
    { "label", &Theme::label, 12.0f, 1317.0f, 1350.0f, 2000.0f },        // Anybody SemiBold
    { "tooltip", &Theme::tooltip, 12.0f, 1275.0f, 1350.0f, 2000.0f },    // Anybody Medium
    { "value", &Theme::value, 11.0f, 350.0f, 400.0f, 550.0f },           // Departure Mono
    { "valueLarge", &Theme::valueLarge, 22.0f, 350.0f, 400.0f, 550.0f }, // Departure Mono
};
} // namespace

TEST (ThemeEm, AGlyphsAdvanceIsItsShareOfThePointHeight)
{
    const auto theme = Theme::getShared();

    for (const auto& c : emCases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = c.pointHeight * c.advance / c.unitsPerEm;
        EXPECT_NEAR (((*theme).*c.font).getStringWidthFloat ("H"), expected, 0.01f * expected);
    }
}

// The outlines are scaled with the advances: the letter stands as high above the baseline as its file says.
TEST (ThemeEm, AGlyphsOutlineIsItsShareOfThePointHeight)
{
    const auto theme = Theme::getShared();

    for (const auto& c : emCases)
    {
        SCOPED_TRACE (c.name);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText ((*theme).*c.font, "H", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        const auto ink = outline.getBounds();

        const auto expected = c.pointHeight * c.top / c.unitsPerEm;
        EXPECT_NEAR (-ink.getY(), expected, 0.01f * expected);
        EXPECT_NEAR (ink.getBottom(), 0.0f, 0.01f * expected); // H stands on the baseline
    }
}
