#include "ui/DrawingKit.h"
#include "ui/Theme.h"

#include <PelloraAssets.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::Colour ink (0xff2e40ff);

/** A transparent canvas drawn with the software renderer, one pixel per unit. */
struct Canvas
{
    explicit Canvas (int w = 200, int h = 100)
        : image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType()), g (image)
    {
    }

    int alpha (int x, int y) const { return image.getPixelAt (x, y).getAlpha(); }

    bool blank() const
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (alpha (x, y) != 0)
                    return false;
        return true;
    }

    /** First and last column holding any ink, or (-1, -1). */
    std::pair<int, int> inkColumns() const
    {
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (alpha (x, y) > 0)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return { first, last };
    }

    juce::Image image;
    juce::Graphics g;
};

/** Alpha at the point on the circle at that angle (the centre of the stroke). */
int alphaOnCircle (const Canvas& c, float cx, float cy, float r, float deg)
{
    const auto p = pelr::ui::pointOnCircle (cx, cy, r, deg);
    return c.alpha ((int) std::floor (p.x), (int) std::floor (p.y));
}
} // namespace

TEST (DrawingKit, AxisAlignedLinesFillTheirRectangles)
{
    {
        // (100, 50) to (100, 20), thickness 2: the rectangle (99, 20, 2, 30).
        Canvas c;
        pelr::ui::drawLine (c.g, 100.0f, 50.0f, 100.0f, 20.0f, ink, 2.0f);
        for (int y = 20; y < 50; ++y)
        {
            EXPECT_EQ (c.alpha (99, y), 255) << y;
            EXPECT_EQ (c.alpha (100, y), 255) << y;
            EXPECT_EQ (c.alpha (98, y), 0) << y;
            EXPECT_EQ (c.alpha (101, y), 0) << y;
        }
        EXPECT_EQ (c.alpha (99, 19), 0);
        EXPECT_EQ (c.alpha (100, 50), 0);
        EXPECT_EQ (c.image.getPixelAt (99, 30), ink);
    }
    {
        // (10, 40) to (30, 40), thickness 1.5: the rectangle (10, 39.25, 20, 1.5), three quarters of rows 39 and 40.
        Canvas c;
        pelr::ui::drawLine (c.g, 10.0f, 40.0f, 30.0f, 40.0f, ink, 1.5f);
        for (int x = 10; x < 30; ++x)
        {
            EXPECT_NEAR (c.alpha (x, 39), 191, 3) << x;
            EXPECT_NEAR (c.alpha (x, 40), 191, 3) << x;
            EXPECT_EQ (c.alpha (x, 38), 0) << x;
            EXPECT_EQ (c.alpha (x, 41), 0) << x;
        }
        EXPECT_EQ (c.alpha (9, 39), 0);
        EXPECT_EQ (c.alpha (30, 40), 0);
    }
    {
        // Ends that coincide: a rectangle of height 0, nothing to see.
        Canvas c;
        pelr::ui::drawLine (c.g, 60.0f, 60.0f, 60.0f, 60.0f, ink, 4.0f);
        EXPECT_TRUE (c.blank());
    }
}

TEST (DrawingKit, SlantedLinesAreStroked)
{
    Canvas c;
    pelr::ui::drawLine (c.g, 10.0f, 10.0f, 60.0f, 60.0f, ink, 3.0f);
    EXPECT_EQ (c.alpha (35, 35), 255);
    EXPECT_EQ (c.alpha (35, 30), 0);
    EXPECT_EQ (c.alpha (35, 40), 0);
    EXPECT_EQ (c.alpha (70, 70), 0);
}

TEST (DrawingKit, DashedLinesStartWithADashAndStopAtTheEnd)
{
    struct Case
    {
        const char* name;
        float length, dash, gap;
        std::vector<bool> inked; // columns 10, 11, ... along a horizontal line at y 20
    };

    const Case cases[] = {
        // Length 10, dash 4, gap 4: dashes over 0..4 and 8..10.
        { "cut last dash", 10.0f, 4.0f, 4.0f, { 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0 } },
        // Length 12, dash 4, gap 4: the second dash fits whole.
        { "whole dashes", 12.0f, 4.0f, 4.0f, { 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0 } },
        // Length 10, dash 3, gap 2: dashes 0..3, 5..8, then a gap reaching the end.
        { "gap at the end", 10.0f, 3.0f, 2.0f, { 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0 } },
        // Length 3 with dash 4: the whole line is one dash.
        { "shorter than a dash", 3.0f, 4.0f, 4.0f, { 1, 1, 1, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Canvas canvas;
        pelr::ui::drawDashedLine (canvas.g, 10.0f, 20.0f, 10.0f + c.length, 20.0f, ink, 2.0f, c.dash, c.gap);
        EXPECT_EQ (canvas.alpha (9, 20), 0);
        for (size_t i = 0; i < c.inked.size(); ++i)
        {
            EXPECT_EQ (canvas.alpha (10 + (int) i, 19), c.inked[i] ? 255 : 0) << i;
            EXPECT_EQ (canvas.alpha (10 + (int) i, 20), c.inked[i] ? 255 : 0) << i;
        }
        EXPECT_EQ (canvas.alpha (15, 18), 0);
        EXPECT_EQ (canvas.alpha (10, 21), 0);
    }

    // A slanted dashed line keeps the pattern along its length: 3-4-5 triangle, length 50, dash 10, gap 10.
    Canvas slanted;
    pelr::ui::drawDashedLine (slanted.g, 10.0f, 10.0f, 40.0f, 50.0f, ink, 3.0f, 10.0f, 10.0f);
    EXPECT_EQ (slanted.alpha (13, 14), 255); // s = 0.1: in the first dash
    EXPECT_EQ (slanted.alpha (19, 22), 0);   // s = 0.3: in the first gap
    EXPECT_EQ (slanted.alpha (25, 30), 255); // s = 0.5: in the second dash

    // Shorter than 0.1: nothing.
    Canvas tiny;
    pelr::ui::drawDashedLine (tiny.g, 10.0f, 60.0f, 10.09f, 60.0f, ink, 6.0f, 4.0f, 4.0f);
    EXPECT_TRUE (tiny.blank());
}

TEST (DrawingKit, ArcsRunClockwiseFromTheSmallerAngle)
{
    const float cx = 100.0f, cy = 50.0f, r = 40.0f;

    struct Case
    {
        float from, to;
        std::vector<float> drawn, clear;
    };

    const Case cases[] = {
        { 0.0f, 90.0f, { 10.0f, 45.0f, 80.0f }, { 135.0f, 270.0f, 330.0f } },
        { 90.0f, 0.0f, { 10.0f, 45.0f, 80.0f }, { 135.0f, 270.0f, 330.0f } },
        // 350 to 10 is the long arc from 10 round to 350, not the 20 degrees through the top.
        { 350.0f, 10.0f, { 20.0f, 90.0f, 180.0f, 270.0f, 340.0f }, { 0.0f, 5.0f, 355.0f } },
        { -90.0f, 90.0f, { -45.0f, 0.0f, 45.0f }, { 135.0f, 180.0f, 225.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to));
        Canvas canvas;
        pelr::ui::strokeArc (canvas.g, cx, cy, r, c.from, c.to, ink, 4.0f);
        for (auto deg : c.drawn)
            EXPECT_EQ (alphaOnCircle (canvas, cx, cy, r, deg), 255) << deg;
        for (auto deg : c.clear)
            EXPECT_EQ (alphaOnCircle (canvas, cx, cy, r, deg), 0) << deg;
        EXPECT_EQ (canvas.alpha ((int) cx, (int) cy), 0);
    }
}

TEST (DrawingKit, ArcsUnderFiveHundredthsOfADegreeApartDrawNothing)
{
    const float cx = 100.0f, cy = 50.0f, r = 40.0f;

    Canvas nothing;
    pelr::ui::strokeArc (nothing.g, cx, cy, r, 100.0f, 100.04f, ink, 10.0f);
    EXPECT_TRUE (nothing.blank());
    EXPECT_TRUE (pelr::ui::arcPath (cx, cy, r, 100.0f, 100.04f).isEmpty());
    EXPECT_TRUE (pelr::ui::arcPath (cx, cy, r, 30.0f, 30.0f).isEmpty());

    // 0.05 apart is an arc, however short.
    const auto path = pelr::ui::arcPath (cx, cy, r, 100.0f, 100.05f);
    ASSERT_FALSE (path.isEmpty());
    const auto start = pelr::ui::pointOnCircle (cx, cy, r, 100.0f);
    EXPECT_NEAR (path.getBounds().getX(), start.x, 0.05f);
    EXPECT_NEAR (path.getBounds().getY(), start.y, 0.05f);

    Canvas something;
    pelr::ui::strokeArc (something.g, cx, cy, r, 100.0f, 100.05f, ink, 10.0f);
    EXPECT_FALSE (something.blank());
}

TEST (DrawingKit, PointsOnTheCircleGoClockwiseFromTwelve)
{
    struct Case
    {
        float deg, x, y;
    };

    const Case cases[] = { { 0.0f, 5.0f, -5.0f },
                           { 90.0f, 15.0f, 5.0f },
                           { 180.0f, 5.0f, 15.0f },
                           { 270.0f, -5.0f, 5.0f },
                           { 30.0f, 10.0f, 5.0f - 8.660254f } };

    for (const auto& c : cases)
    {
        const auto p = pelr::ui::pointOnCircle (5.0f, 5.0f, 10.0f, c.deg);
        EXPECT_NEAR (p.x, c.x, 1.0e-4f) << c.deg;
        EXPECT_NEAR (p.y, c.y, 1.0e-4f) << c.deg;
    }
}

TEST (DrawingKit, RingsDiscsAndPills)
{
    Canvas c;
    pelr::ui::fillDisc (c.g, 30.0f, 30.0f, 10.0f, ink);
    EXPECT_EQ (c.alpha (30, 30), 255);
    EXPECT_EQ (c.alpha (30, 21), 255);
    EXPECT_EQ (c.alpha (30, 18), 0);
    EXPECT_EQ (c.alpha (21, 21), 0);

    // The outline is centred on the radius: 19..21 from the centre.
    pelr::ui::drawRing (c.g, 100.0f, 50.0f, 20.0f, ink, 2.0f);
    EXPECT_GT (c.alpha (120, 50), 200);
    EXPECT_EQ (c.alpha (119, 50), 255);
    EXPECT_EQ (c.alpha (117, 50), 0);
    EXPECT_EQ (c.alpha (122, 50), 0);
    EXPECT_EQ (c.alpha (100, 50), 0);

    // A pill of 60 by 20: round ends of radius 10.
    pelr::ui::fillPill (c.g, { 130.0f, 10.0f, 60.0f, 20.0f }, ink);
    EXPECT_EQ (c.alpha (130, 10), 0);
    EXPECT_EQ (c.alpha (189, 29), 0);
    EXPECT_GT (c.alpha (130, 20), 200);
    EXPECT_EQ (c.alpha (131, 20), 255);
    EXPECT_EQ (c.alpha (160, 10), 255);

    pelr::ui::drawPill (c.g, { 130.0f, 60.0f, 60.0f, 20.0f }, ink, 2.0f);
    EXPECT_EQ (c.alpha (160, 60), 255);
    EXPECT_EQ (c.alpha (160, 70), 0);
    EXPECT_EQ (c.alpha (130, 60), 0);
}

TEST (DrawingKit, EveryCallSetsItsOwnColour)
{
    Canvas c;
    c.g.setColour (juce::Colours::red);
    pelr::ui::drawLine (c.g, 10.0f, 10.0f, 10.0f, 30.0f, ink, 2.0f);
    c.g.fillRect (50, 10, 4, 4);
    EXPECT_EQ (c.image.getPixelAt (10, 20), ink);
    EXPECT_EQ (c.image.getPixelAt (51, 11), ink);

    // An empty text draws nothing and leaves the colour alone.
    c.g.setColour (juce::Colours::red);
    pelr::ui::drawTextAt (c.g, pelr::ui::Theme::getShared()->title, 100.0f, 50.0f, {}, ink, 0);
    c.g.fillRect (60, 10, 4, 4);
    EXPECT_EQ (c.image.getPixelAt (61, 11), juce::Colour (juce::Colours::red));
    EXPECT_EQ (c.image.getPixelAt (100, 45).getAlpha(), 0);
}

// "Pellora" in Anybody Bold at an em of 40: its glyph box is 7723/2000 em wide; P's ink starts 79 units after the
// box and a's ends 104 units before it.
TEST (DrawingKit, TextStartsCentresOrEndsOnX)
{
    const auto font =
        pelr::ui::makeFont (PelloraAssets::AnybodyBold_ttf, PelloraAssets::AnybodyBold_ttfSize, 40.0f);
    const float width = 7723.0f / 2000.0f * 40.0f;
    const float leftBearing = 79.0f / 2000.0f * 40.0f;
    const float rightBearing = 104.0f / 2000.0f * 40.0f;
    ASSERT_NEAR (pelr::ui::textWidth (font, "Pellora"), width, 0.01f);

    struct Case
    {
        int align;
        float x, boxLeft;
    };

    const Case cases[] = { { 0, 20.0f, 20.0f },
                           { 1, 150.0f, 150.0f - width * 0.5f },
                           { 2, 280.0f, 280.0f - width },
                           { 7, 280.0f, 280.0f - width } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.align);
        Canvas canvas (320, 80);
        pelr::ui::drawTextAt (canvas.g, font, c.x, 60.0f, "Pellora", ink, c.align);
        const auto [first, last] = canvas.inkColumns();
        EXPECT_EQ (first, (int) std::floor (c.boxLeft + leftBearing));
        EXPECT_EQ (last, (int) std::floor (c.boxLeft + width - rightBearing));

        // Sits on the baseline: ink down to row 59 (round letters overshoot a little), none below row 61.
        EXPECT_GT (canvas.alpha (first + 1, 59), 0);
        for (int x = 0; x < 320; ++x)
            EXPECT_EQ (canvas.alpha (x, 62), 0) << x;
    }
}
