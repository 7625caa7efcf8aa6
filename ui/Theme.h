#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace pelr::ui
{
/** Everything visual that the editor takes from data: two palettes of role colours, six fonts made from the
    embedded font files and four drawings made from embedded SVG text. Built once, never changed, and shared
    by every open view of the process. */
class Theme
{
public:
    /** Role colours of one theme; each is named for what it paints. */
    struct Palette
    {
        juce::Colour ground, text, textMuted, grid, body, result, original, removed, hand, selected,
            onSelected, onHand, readout, onReadout;
        float bodyAlpha;
    };

    /** A drawing: its outline in its own coordinates (non-zero winding), its view box and its fill. */
    struct Shape
    {
        juce::Path path;
        juce::Rectangle<float> viewBox;
        juce::Colour fill { 0x00000000 };
    };

    /** The process's Theme, built on first use and kept while anyone holds it. */
    static std::shared_ptr<Theme> getShared();

    Theme();
    ~Theme();

    Palette light;
    Palette dark;
    juce::Font title;
    juce::Font button;
    juce::Font label;
    juce::Font tooltip;
    juce::Font value;
    juce::Font valueLarge;
    /** The advance of one character of `value`, a monospaced font: the value chips are sized by counting
        characters at this width. Measured from the font, so it follows the font file. */
    float valueAdvance;
    Shape wordmark;
    Shape wordmarkDark;
    Shape credit;
    Shape creditDark;

    JUCE_DECLARE_NON_COPYABLE (Theme)
};

/** A font from embedded font bytes at a point height. */
juce::Font makeFont (const void* data, int size, float pointHeight);

/** A drawing from embedded SVG text: the first path directly under the root, its fill and the root's view box. */
Theme::Shape loadShape (const char* svg, int size);
} // namespace pelr::ui
