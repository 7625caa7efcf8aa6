/*
 * Checks the theme that Theme::getShared hands out: its light and dark palettes, its fonts, the
 * even spacing of its value font and the vector drawings it carries. It also checks
 * pelr::ui::loadShape, which turns SVG bytes into a Theme::Shape. Most tests loop over a table of
 * member pointers, so one loop covers every field and SCOPED_TRACE names the failing entry. Each
 * test takes its own shared_ptr from getShared. The lifetime tests need the theme to be freed when
 * its last holder lets go and built again on the next call, so no test may keep a theme alive past
 * its own scope.
 */
#include "ui/Theme.h"
#include "ui/DrawingKit.h"

#include <PelloraAssets.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using pelr::ui::Theme;

namespace
{
// One row of the palette table: a name for SCOPED_TRACE, a pointer to the Palette member it
// checks, and the ARGB value that member must hold in the light and in the dark palette.
struct PaletteRole
{
    const char* name;
    juce::Colour Theme::Palette::*field;
    juce::uint32 light, dark;
};

// The colour roles the first test checks, in 0xAARRGGBB order as getARGB returns them. A role
// added to Theme::Palette is only checked once a row for it is added here.
const PaletteRole paletteRoles[] = {
    { "ground", &Theme::Palette::ground, 0xffecebe6, 0xff0c0c0b },
    { "text", &Theme::Palette::text, 0xff0c0c0b, 0xffecebe6 },
    { "textMuted", &Theme::Palette::textMuted, 0xff5f5e59, 0xff8a8983 },
    { "grid", &Theme::Palette::grid, 0xffd6d4cb, 0xff2a2a27 },
    { "body", &Theme::Palette::body, 0xff0c0c0b, 0xffecebe6 },
    { "result", &Theme::Palette::result, 0xff0c0c0b, 0xffecebe6 },
    { "original", &Theme::Palette::original, 0xff0c0c0b, 0xffecebe6 },
    { "removed", &Theme::Palette::removed, 0xff0c0c0b, 0xffecebe6 },
    { "hand", &Theme::Palette::hand, 0xff2e40ff, 0xff7c88ff },
    { "selected", &Theme::Palette::selected, 0xff0c0c0b, 0xffecebe6 },
    { "onSelected", &Theme::Palette::onSelected, 0xffecebe6, 0xff0c0c0b },
    { "onHand", &Theme::Palette::onHand, 0xffecebe6, 0xff0c0c0b },
    { "readout", &Theme::Palette::readout, 0xff0c0c0b, 0xffecebe6 },
    { "onReadout", &Theme::Palette::onReadout, 0xffecebe6, 0xff0c0c0b },
};

// The six fonts, in the same order as the expected heights in FontHeightsScaleTheEm. The two
// arrays are matched by index, so reordering one without the other pairs each font with another
// font's height.
juce::Font Theme::*const fontMembers[] = { &Theme::title,   &Theme::button, &Theme::label,
                                           &Theme::tooltip, &Theme::value,  &Theme::valueLarge };

// Passes a NUL-terminated SVG with its length minus the terminator, so the parser reads exactly
// the text and no trailing zero byte.
Theme::Shape load (const char* svg)
{
    return pelr::ui::loadShape (svg, (int) std::strlen (svg));
}
} // namespace

// Colours are compared exactly, so any change to a theme colour must be made in paletteRoles too.
TEST (Theme, PalettesHoldEveryRoleColour)
{
    const auto theme = Theme::getShared();

    for (const auto& role : paletteRoles)
    {
        SCOPED_TRACE (role.name);
        // The member pointer picks the same role out of both palette objects, so each row needs
        // only one pointer.
        EXPECT_EQ ((theme->light.*role.field).getARGB(), role.light);
        EXPECT_EQ ((theme->dark.*role.field).getARGB(), role.dark);
    }

    // bodyAlpha is a float, not a Colour, so it sits outside the role table and is compared with
    // EXPECT_FLOAT_EQ's few-ulp tolerance.
    EXPECT_FLOAT_EQ (theme->light.bodyAlpha, 0.16f);
    EXPECT_FLOAT_EQ (theme->dark.bodyAlpha, 0.2f);
}

// The names alone could come from a fallback that keeps the requested name, so each font also has to lay out a
// text at the advance widths of the embedded file: the sum of the glyphs' advances (font units) over the units
// per em, times the point height (the em).
TEST (Theme, FontsComeFromTheEmbeddedFilesAtTheirPointHeights)
{
    // Each case names a Theme font member, the family and style its typeface must report, a sample
    // text and the width that text must lay out to.
    struct Case
    {
        juce::Font Theme::*font;
        const char* family;
        const char* style;
        const char* text;
        float width;
    };

    // Worked example: the title sample's letters advance 7723 font units in all, so at 15 points
    // the width is 7723 / 2000 × 15 ≈ 57.92. The monospaced cases count characters instead. The
    // value sample has eight characters, with the minus sign counted as one: 8 × 350 / 550 × 11 =
    // 56. The large sample has five: 5 × 350 / 550 × 22 = 70.
    const Case cases[] = {
        { &Theme::title, "Anybody", "Bold", "Pellora", 7723.0f / 2000.0f * 15.0f },
        { &Theme::button, "Anybody", "SemiBold", "Character", 11074.0f / 2000.0f * 13.0f },
        { &Theme::label, "Anybody", "SemiBold", "Restore", 8600.0f / 2000.0f * 12.0f },
        { &Theme::tooltip, "Anybody", "Medium", u8"Gain \u22123 dB", 9369.0f / 2000.0f * 12.0f },
        { &Theme::value, "Departure Mono", "Regular", u8"\u221212.5 dB", 8.0f * 350.0f / 550.0f * 11.0f },
        { &Theme::valueLarge, "Departure Mono", "Regular", "100 %", 5.0f * 350.0f / 550.0f * 22.0f },
    };

    const auto theme = Theme::getShared();

    for (const auto& c : cases)
    {
        const auto& font = (*theme).*c.font;
        SCOPED_TRACE (c.text);
        // ASSERT rather than EXPECT, because the next lines dereference the typeface. Inside the
        // loop a failure ends the whole test, not just this case.
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.getTypefacePtr()->getName(), c.family);
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.style);
        // The tolerance is relative, one part in ten thousand of the expected width, about 0.006
        // for the title. CharPointer_UTF8 makes the u8 samples decode correctly.
        EXPECT_NEAR (pelr::ui::textWidth (font, juce::CharPointer_UTF8 (c.text)), c.width, c.width * 1.0e-4f);
    }
}

// The typeface is the one loaded from the bytes, not one looked up again by name (which would fall back to a
// system font: this machine has no Anybody installed).
TEST (Theme, FontsDrawTheEmbeddedOutlines)
{
    const auto theme = Theme::getShared();
    // A second typeface built from the same embedded bytes gives the reference outline.
    const auto embedded = juce::Typeface::createSystemTypefaceFor (PelloraAssets::AnybodyBold_ttf,
                                                                   PelloraAssets::AnybodyBold_ttfSize);
    const auto byName = juce::Font ("Anybody", "Bold", 15.0f).getTypefacePtr();

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // The glyph index for P comes from the embedded typeface and is reused for the theme's
    // typeface. The outline only matches if both faces number their glyphs the same way, that is,
    // if both come from the same file.
    embedded->getGlyphPositions ("P", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 1);

    juce::Path fromTheme, fromFile, fromName;
    ASSERT_TRUE (theme->title.getTypefacePtr()->getOutlineForGlyph (glyphs[0], fromTheme));
    ASSERT_TRUE (embedded->getOutlineForGlyph (glyphs[0], fromFile));
    EXPECT_FALSE (fromTheme.isEmpty());
    // Equal bounds for one glyph's outline are the evidence that the theme's face and the file's
    // face are one.
    EXPECT_EQ (fromTheme.getBounds(), fromFile.getBounds());

    juce::Array<int> fallbackGlyphs;
    // The by-name face gets its own glyph index, since a fallback face numbers its glyphs
    // differently. This check fails on a machine that has the family installed, because there the
    // by-name lookup finds the same outline.
    byName->getGlyphPositions ("P", fallbackGlyphs, offsets);
    byName->getOutlineForGlyph (fallbackGlyphs[0], fromName);
    EXPECT_NE (fromName.getBounds(), fromFile.getBounds());
}

TEST (Theme, FontHeightsScaleTheEm)
{
    // On Linux the typeface's height unit is FreeType's ascender minus descender: Anybody's ascender 1590 and
    // descender -480 over 2000 units per em; Departure Mono's 550 and -150 over 550.
    const auto theme = Theme::getShared();
    // Indexed like fontMembers: title, button, label, tooltip, value, valueLarge. Title: 15 × 2070
    // / 2000 = 15.525, where 2070 is the ascender-to-descender span 1590 + 480. Value: 11 × 700 /
    // 550 = 14. Large value: 22 × 700 / 550 = 28.
    const float expected[] = { 15.0f * 2070.0f / 2000.0f, 13.0f * 2070.0f / 2000.0f,
                               12.0f * 2070.0f / 2000.0f, 12.0f * 2070.0f / 2000.0f,
                               11.0f * 700.0f / 550.0f,   22.0f * 700.0f / 550.0f };

    // The << i names the failing index, since this loop has no SCOPED_TRACE.
    for (size_t i = 0; i < std::size (fontMembers); ++i)
        EXPECT_NEAR (((*theme).*fontMembers[i]).getHeight(), expected[i], 1.0e-4f) << i;
}

// Departure Mono advances every character 350 of its 550 units per em: 7 units at 11 points. Every character the
// value chips count (digits, letters, punctuation, the minus sign, the space) advances by that one width.
TEST (Theme, ValueAdvanceIsTheValueFontsWidthOfEveryCharacter)
{
    const auto theme = Theme::getShared();
    // 350 / 550 × 11 is 7 up to float rounding.
    EXPECT_NEAR (theme->valueAdvance, 350.0f / 550.0f * 11.0f, 1.0e-4f);

    // The samples mix a wide letter with a narrow one, a space, punctuation, the minus sign and
    // long mixed strings. Every one of them must measure valueAdvance per character, so a
    // proportional font could not pass both W and i.
    for (const auto* text : { "0", "W", "i", " ", "%", "'", ":", u8"\u2212", "9.9 kHz  200%  4.0 oct",
                              "Delta: you hear only what's removed" })
    {
        // length() counts characters, not UTF-8 bytes, so the three-byte minus sign counts as one
        // advance.
        const auto s = juce::String (juce::CharPointer_UTF8 (text));
        SCOPED_TRACE (text);
        EXPECT_NEAR (pelr::ui::textWidth (theme->value, s), theme->valueAdvance * (float) s.length(),
                     1.0e-3f);
    }
}

TEST (Theme, DrawingsCarryTheirThemeFillsAndTheirOwnViewBoxes)
{
    const auto theme = Theme::getShared();

    // Holds a reference, so each case looks at the theme's own Shape. theme outlives cases, since
    // both are locals of this test.
    struct Case
    {
        const Theme::Shape& shape;
        juce::uint32 fill;
    };

    // Each light/dark pair shares one outline and differs only in fill. The wordmark fills equal
    // the palettes' text colours and the credit fills equal their textMuted colours.
    const Case cases[] = { { theme->wordmark, 0xff0c0c0b },
                           { theme->wordmarkDark, 0xffecebe6 },
                           { theme->credit, 0xff5f5e59 },
                           { theme->creditDark, 0xff8a8983 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.shape.fill.getARGB(), c.fill);
        // ASSERT, so an empty outline stops the test before the bounds are compared with a box
        // that means nothing.
        ASSERT_FALSE (c.shape.path.isEmpty());
        ASSERT_GT (c.shape.viewBox.getWidth(), 0.0f);
        ASSERT_GT (c.shape.viewBox.getHeight(), 0.0f);

        // The view box is the outline's box, rounded out to hundredths.
        const auto bounds = c.shape.path.getBounds();
        // 0.011 allows the up-to-0.01 outward rounding plus float error on each edge.
        EXPECT_NEAR (bounds.getX(), c.shape.viewBox.getX(), 0.011f);
        EXPECT_NEAR (bounds.getY(), c.shape.viewBox.getY(), 0.011f);
        EXPECT_NEAR (bounds.getRight(), c.shape.viewBox.getRight(), 0.011f);
        EXPECT_NEAR (bounds.getBottom(), c.shape.viewBox.getBottom(), 0.011f);
        EXPECT_TRUE (c.shape.path.isUsingNonZeroWinding());
    }

    // The baseline is y = 0 and the lettering stands on it.
    EXPECT_NEAR (theme->wordmark.viewBox.getBottom(), 0.0f, 0.5f);
    // Path equality compares the whole outline, so dark and light versions must be the same
    // drawing, not just the same size.
    EXPECT_TRUE (theme->wordmark.path == theme->wordmarkDark.path);
    EXPECT_TRUE (theme->credit.path == theme->creditDark.path);
    EXPECT_EQ (theme->wordmark.viewBox, theme->wordmarkDark.viewBox);
    EXPECT_EQ (theme->credit.viewBox, theme->creditDark.viewBox);
}

TEST (Theme, OneThemeIsSharedWhileHeldAndANewOneIsBuiltAfter)
{
    std::weak_ptr<Theme> first;
    {
        const auto a = Theme::getShared();
        const auto b = Theme::getShared();
        ASSERT_NE (a, nullptr);
        EXPECT_EQ (a, b);
        // A use count of 2 shows that only a and b own the theme: whatever getShared keeps between
        // calls does not hold a strong reference.
        EXPECT_EQ (a.use_count(), 2);
        first = a;
    }

    // With both holders gone the theme is destroyed, not cached.
    EXPECT_TRUE (first.expired());

    const auto next = Theme::getShared();
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next.use_count(), 1);
    EXPECT_EQ (next->title.getTypefacePtr()->getName(), "Anybody");
}

TEST (Theme, CallersAtTheSameTimeShareOneTheme)
{
    std::vector<std::shared_ptr<Theme>> got (4);
    {
        std::vector<std::thread> callers;
        for (auto& slot : got)
            callers.emplace_back ([&slot] { slot = Theme::getShared(); });
        for (auto& caller : callers)
            caller.join();
    }

    ASSERT_NE (got[0], nullptr);
    for (const auto& theme : got)
        EXPECT_EQ (theme, got[0]);
    // The count equals 4 only if every thread received the same object and nothing else owns it.
    EXPECT_EQ (got[0].use_count(), (long) got.size());
}

TEST (Theme, LoadShapeReadsTheViewBoxTheFirstDirectPathAndItsFill)
{
    struct Case
    {
        const char* name;
        const char* svg;
        juce::Rectangle<float> viewBox;
        juce::Rectangle<float> pathBounds; // empty: no path
        juce::uint32 fill;
    };

    // none is the default, empty rectangle. square is the bounds of the test path M0 0H10V10H0Z.
    const juce::Rectangle<float> none, square (0.0f, 0.0f, 10.0f, 10.0f);
    // The table pins down these rules. The view box needs exactly four numbers, separated by
    // commas, spaces or both; otherwise it stays empty. Only a path that is a direct child of the
    // root counts, and the first one wins. A path with no fill gives 0xff000000, and a fill
    // without # still parses. The tag name matches in any case. With no usable path, or for text
    // that is not XML, the fill is 0.
    const Case cases[] = {
        { "commas",
          R"(<svg viewBox="0,0,100,50"><path d="M0 0H10V10H0Z" fill="#0C0C0B"/></svg>)",
          { 0, 0, 100, 50 },
          square,
          0xff0c0c0b },
        { "runs of spaces",
          R"(<svg viewBox="0    0  100     50"><path d="M0 0H10V10H0Z" fill="#0C0C0B"/></svg>)",
          { 0, 0, 100, 50 },
          square,
          0xff0c0c0b },
        { "commas and spaces",
          R"(<svg viewBox=" 1.5, -2 ,100 , 50 "><path d="M0 0H10V10H0Z"/></svg>)",
          { 1.5f, -2, 100, 50 },
          square,
          0xff000000 },
        { "three numbers", R"(<svg viewBox="0 0 100"><path d="M0 0H10V10H0Z" fill="#0C0C0B"/></svg>)", none,
          square, 0xff0c0c0b },
        { "five numbers", R"(<svg viewBox="0 0 100 50 7"><path d="M0 0H10V10H0Z" fill="#0C0C0B"/></svg>)",
          none, square, 0xff0c0c0b },
        { "no view box", R"(<svg><path d="M0 0H10V10H0Z" fill="#0C0C0B"/></svg>)", none, square, 0xff0c0c0b },
        { "path in a group",
          R"(<svg viewBox="0 0 100 50"><g><path d="M0 0H10V10H0Z" fill="#0C0C0B"/></g></svg>)",
          { 0, 0, 100, 50 },
          none,
          0x00000000 },
        { "no fill",
          R"(<svg viewBox="0 0 100 50"><path d="M0 0H10V10H0Z"/></svg>)",
          { 0, 0, 100, 50 },
          square,
          0xff000000 },
        { "fill without #",
          R"(<svg viewBox="0 0 100 50"><path d="M0 0H10V10H0Z" fill="0C0C0B"/></svg>)",
          { 0, 0, 100, 50 },
          square,
          0xff0c0c0b },
        { "two paths",
          R"(<svg viewBox="0 0 100 50"><title>t</title><path d="M0 0H10V10H0Z" fill="#5F5E59"/>)"
          R"(<path d="M0 0H90V40H0Z" fill="#2E40FF"/></svg>)",
          { 0, 0, 100, 50 },
          square,
          0xff5f5e59 },
        { "tag case",
          R"(<svg viewBox="0 0 100 50"><PATH d="M0 0H10V10H0Z" fill="#ECEBE6"/></svg>)",
          { 0, 0, 100, 50 },
          square,
          0xffecebe6 },
        { "no path data",
          R"(<svg viewBox="0 0 100 50"><path fill="#ECEBE6"/></svg>)",
          { 0, 0, 100, 50 },
          none,
          0xffecebe6 },
        { "not XML", "Pellora", none, none, 0x00000000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shape = load (c.svg);
        EXPECT_EQ (shape.viewBox, c.viewBox);
        // An empty pathBounds stands for "no path", so the outline's emptiness is checked as well
        // as its bounds.
        EXPECT_EQ (shape.path.isEmpty(), c.pathBounds.isEmpty());
        EXPECT_EQ (shape.path.getBounds(), c.pathBounds);
        EXPECT_EQ (shape.fill.getARGB(), c.fill);
    }
}

TEST (Theme, LoadShapeReadsOnlyTheGivenBytes)
{
    const char svg[] = R"(<svg viewBox="0 0 100 50"><path d="M0 0H10V10H0Z" fill="#0C0C0B"/></svg>)";
    const auto whole = pelr::ui::loadShape (svg, (int) std::strlen (svg));
    EXPECT_EQ (whole.fill.getARGB(), 0xff0c0c0bu);

    // Cut inside the path element: no longer a document.
    const auto cut = pelr::ui::loadShape (svg, 40);
    // Truncated input gives the default Shape: empty path, empty view box and fill 0.
    EXPECT_TRUE (cut.path.isEmpty());
    EXPECT_EQ (cut.viewBox, juce::Rectangle<float>());
    EXPECT_EQ (cut.fill.getARGB(), 0u);

    // A null pointer with a nonzero size and a real pointer with size zero must both give that
    // same default Shape.
    for (const auto& empty : { pelr::ui::loadShape (nullptr, 10), pelr::ui::loadShape (svg, 0) })
    {
        EXPECT_TRUE (empty.path.isEmpty());
        EXPECT_EQ (empty.viewBox, juce::Rectangle<float>());
        EXPECT_EQ (empty.fill.getARGB(), 0u);
    }
}
