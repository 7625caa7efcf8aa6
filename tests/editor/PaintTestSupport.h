#pragma once

#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

/** Renders the view into an image with the software renderer, the way a window would at that scale. */
namespace pelr::test
{
/** The two palettes' colours that the probes look for, as the theme's tables give them. */
struct ProbeColours
{
    juce::Colour ground, text, textMuted, grid, hand;
};

inline ProbeColours probeColours (bool dark)
{
    if (dark)
        return { juce::Colour (0xff0c0c0b), juce::Colour (0xffecebe6), juce::Colour (0xff8a8983),
                 juce::Colour (0xff2a2a27), juce::Colour (0xff7c88ff) };

    return { juce::Colour (0xffecebe6), juce::Colour (0xff0c0c0b), juce::Colour (0xff5f5e59),
             juce::Colour (0xffd6d4cb), juce::Colour (0xff2e40ff) };
}

/** The largest difference of one colour channel. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

/** A colour painted at an alpha over an opaque one. */
inline juce::Colour blended (juce::Colour under, juce::Colour over, int alpha)
{
    const auto mix = [alpha] (int u, int o)
    { return (juce::uint8) std::lround (u + (o - u) * alpha / 255.0); };
    return juce::Colour (mix (under.getRed(), over.getRed()), mix (under.getGreen(), over.getGreen()),
                         mix (under.getBlue(), over.getBlue()));
}

/** A processor and its view, with everything the painters read set to a known state. */
struct PaintedView
{
    PaintedView()
    {
        auto& shown = PelloraViewTestAccess::shown (view);
        shown = PelloraView::Snapshot {};
        shown.quality = 1;
        setBands (-120.0f, -120.0f);
    }

    PelloraView::Snapshot& shown() { return PelloraViewTestAccess::shown (view); }
    ThinningCurve& curve() { return PelloraViewTestAccess::curve (view); }

    void setBands (float original, float result)
    {
        for (int j = 0; j < SpectrumAnalyser::numBands; ++j)
        {
            processor.analyser.originalBands[j] = original;
            processor.analyser.resultBands[j] = result;
        }
    }

    void addPoint (double hz, double amount, double width)
    {
        auto& c = curve();
        c.points[(size_t) c.numPoints] = { hz, amount, width };
        ++c.numPoints;
    }

    /** The view painted at a scale of its 960 by 600 units, optionally clipped (in view units) over a
        background of the given colour. */
    juce::Image render (float scale, std::optional<juce::Rectangle<int>> clip = {},
                        juce::Colour background = juce::Colours::transparentBlack)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (960.0f * scale),
                           juce::roundToInt (600.0f * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (background);
        g.addTransform (juce::AffineTransform::scale (scale));

        if (clip)
            g.reduceClipRegion (*clip);

        view.paint (g);
        return image;
    }

    PelloraProcessor processor;
    PelloraView view { processor };
};

/** The colour of the pixel that holds the view point (x, y) at a scale. */
inline juce::Colour pixelAt (const juce::Image& image, float scale, float x, float y)
{
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}
} // namespace pelr::test
