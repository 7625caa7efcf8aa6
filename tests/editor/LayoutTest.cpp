/*
 * Checks, without a mouse, the view's pure geometry: the layout helpers that map frequency and
 * amount to plot coordinates and back, `controlAt`, which finds the control under a point, and
 * `controlBounds`, which gives a control's rectangle. `LayoutTest` builds a view on a processor
 * and puts curves straight into the view through the test access, so the hit tests see them.
 * Expected positions come from the helpers below, which rebuild the axes from their endpoints, and
 * from literal rectangles. Edge cases cover half-open rectangles, circles that include their rim,
 * ties between curve points and slots past the used points.
 */
#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace layout = pelr::ui::layout;
using Control = PelloraView::Control;
using Hit = PelloraView::Hit;

namespace
{
// x of a frequency and y of an amount worked out from the axes (20 Hz..20 kHz over 24..656, amount 2..0 over
// 72..418), independently of the view's code.
double expectedX (double hz)
{
    // Three decades span 632 units. For example, 1000 Hz gives 24 + 632 · log10(50) / 3 = 24 +
    // 357.92 = 381.92.
    return 24.0 + 632.0 * std::log10 (hz / 20.0) / 3.0;
}
double expectedY (double amount)
{
    // Amount 2 sits at the top (72) and amount 0 at the bottom (418). For example, 1.5 gives 72 +
    // 346 · 0.25 = 158.5.
    return 72.0 + 346.0 * (1.0 - amount / 2.0);
}

// Needs no parent or size, because `controlAt` and `controlBounds` are asked directly in view
// units.
struct LayoutTest : ::testing::Test
{
    PelloraProcessor processor;
    PelloraView view { processor };

    // Writes into the view's own curve through the test access. The processor is not involved, so
    // each case fully replaces the curve the hit tests see.
    void setViewCurve (const ThinningCurve& c) { PelloraViewTestAccess::curve (view) = c; }
};
} // namespace

TEST (LayoutMappings, PlotAxesAtTheirEndsAndClamps)
{
    struct Case
    {
        double hz;
        float x;
    };
    // 632.455532 Hz is 20 · 10^1.5, so it falls exactly at 24 + 316 = 340. 200 Hz is one decade
    // up, at 24 + 632/3.
    for (const auto c : { Case { 20.0, 24.0f }, Case { 20000.0, 656.0f }, Case { 1000.0, 381.9163f },
                          Case { 632.455532, 340.0f }, Case { 200.0, 24.0f + 632.0f / 3.0f } })
    {
        SCOPED_TRACE (c.hz);
        EXPECT_NEAR (layout::xForFrequency (c.hz), c.x, 2e-4);
        EXPECT_NEAR (layout::xForFrequency (c.hz), expectedX (c.hz), 2e-4);
    }

    struct AmountCase
    {
        double amount;
        float y;
    };
    for (const auto c : { AmountCase { 2.0, 72.0f }, AmountCase { 1.0, 245.0f }, AmountCase { 0.0, 418.0f },
                          AmountCase { 1.5, 158.5f } })
    {
        SCOPED_TRACE (c.amount);
        EXPECT_FLOAT_EQ (layout::yForAmount (c.amount), c.y);
        EXPECT_NEAR (layout::yForAmount (c.amount), expectedY (c.amount), 1e-4);
    }

    struct XCase
    {
        float x;
        double hz;
    };
    // Points left of 24 or right of 656 must clamp to 20 Hz and 20 kHz, so the inverse never
    // leaves the axis range. The tolerance is relative, 2 ppm of the expected frequency.
    for (const auto c :
         { XCase { 24.0f, 20.0 }, XCase { 656.0f, 20000.0 }, XCase { 0.0f, 20.0 }, XCase { -500.0f, 20.0 },
           XCase { 700.0f, 20000.0 }, XCase { 340.0f, 632.455532 }, XCase { 381.9163f, 1000.0 } })
    {
        SCOPED_TRACE (c.x);
        const double f = layout::frequencyForX (c.x);
        EXPECT_NEAR (f, c.hz, c.hz * 2e-6);
        EXPECT_GE (f, 20.0);
        EXPECT_LE (f, 20000.0);
    }

    struct YCase
    {
        float y;
        double amount;
    };
    // Points above 72 or below 418 clamp to amounts 2 and 0. The comparison is exact within double
    // rounding, so the inverse must reproduce 1.5 from 158.5 with no drift.
    for (const auto c : { YCase { 72.0f, 2.0 }, YCase { 245.0f, 1.0 }, YCase { 418.0f, 0.0 },
                          YCase { 40.0f, 2.0 }, YCase { 500.0f, 0.0 }, YCase { 158.5f, 1.5 } })
    {
        SCOPED_TRACE (c.y);
        EXPECT_DOUBLE_EQ (layout::amountForY (c.y), c.amount);
    }
}

TEST (LayoutMappings, RoundTripStaysOnThePixel)
{
    // Multiplying by 1.37 from 20 Hz visits 22 frequencies, the last about 14.85 kHz. Each must
    // survive the round trip through x to 10 ppm.
    for (double hz = 20.0; hz <= 20000.0; hz *= 1.37)
        EXPECT_NEAR (layout::frequencyForX (layout::xForFrequency (hz)), hz, hz * 1e-5);

    // 0.125 is exact in binary, so the loop sums without error and covers 17 amounts, ending at
    // exactly 2.0.
    for (double a = 0.0; a <= 2.0; a += 0.125)
        EXPECT_NEAR (layout::amountForY (layout::yForAmount (a)), a, 1e-6);
}

TEST_F (LayoutTest, ControlAtFixedControlsAndEdges)
{
    struct Case
    {
        float x, y;
        Hit hit;
    };
    // Rectangles are half-open: left and top edges hit, right and bottom edges miss. Examples are
    // the plot 24..656 × 72..418, delta 820..892 × 12..44 and shape 108..572 × 496..532. Round
    // controls include their rim: bypass is centred at (920, 28) with radius 18, amount at (808,
    // 222) with radius 106, restore at (724, 428) with radius 32. Mix and output hit exactly 32
    // below and above y 428. Character splits at x 536 and quality at x 700.
    const Case cases[] = {
        { 920.0f, 46.0f, { Control::bypass, 0 } }, // exactly on the rim
        { 920.0f, 46.01f, { Control::none, 0 } },
        { 920.0f, 28.0f, { Control::bypass, 0 } },
        { 656.0f, 200.0f, { Control::none, 0 } }, // the plot's right edge is outside
        { 24.0f, 72.0f, { Control::plot, 0 } },   // its top left corner inside
        { 655.9f, 417.9f, { Control::plot, 0 } },
        { 300.0f, 418.0f, { Control::none, 0 } }, // the label row under the plot is not the plot
        { 536.0f, 20.0f, { Control::character, 1 } },
        { 535.9f, 20.0f, { Control::character, 0 } },
        { 472.0f, 12.0f, { Control::character, 0 } },
        { 632.0f, 20.0f, { Control::none, 0 } }, // past the second segment
        { 631.9f, 43.9f, { Control::character, 1 } },
        { 472.0f, 44.0f, { Control::none, 0 } },
        { 699.9f, 20.0f, { Control::quality, 0 } },
        { 700.0f, 20.0f, { Control::quality, 1 } },
        { 752.0f, 20.0f, { Control::none, 0 } },
        { 820.0f, 12.0f, { Control::delta, 0 } },
        { 891.9f, 43.9f, { Control::delta, 0 } },
        { 892.0f, 30.0f, { Control::none, 0 } },
        { 808.0f, 222.0f, { Control::amount, 0 } },
        { 808.0f, 116.0f, { Control::amount, 0 } }, // radius 106 exactly
        { 808.0f, 115.9f, { Control::none, 0 } },
        { 724.0f, 428.0f, { Control::restore, 0 } },
        { 756.0f, 428.0f, { Control::restore, 0 } }, // radius 32 exactly
        { 756.1f, 428.0f, { Control::none, 0 } },
        { 808.0f, 460.0f, { Control::mix, 0 } },
        { 892.0f, 396.0f, { Control::output, 0 } },
        { 852.0f, 504.0f, { Control::autoGain, 0 } },
        { 931.9f, 527.9f, { Control::autoGain, 0 } },
        { 932.0f, 510.0f, { Control::none, 0 } },
        { 108.0f, 496.0f, { Control::shape, 0 } },
        { 571.9f, 531.9f, { Control::shape, 0 } },
        { 572.0f, 510.0f, { Control::none, 0 } },
        { 848.0f, 562.0f, { Control::theme, 0 } },
        { 891.9f, 570.0f, { Control::theme, 0 } },
        { 892.0f, 570.0f, { Control::theme, 1 } },
        { 935.9f, 585.9f, { Control::theme, 1 } },
        { 936.0f, 570.0f, { Control::none, 0 } },
        { 0.0f, 0.0f, { Control::none, 0 } },
        { 959.0f, 599.0f, { Control::none, 0 } },
    };

    // Controls without segments must report index 0, so the index is compared for every case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        const auto hit = view.controlAt ({ c.x, c.y });
        EXPECT_EQ (hit.control, c.hit.control);
        EXPECT_EQ (hit.index, c.hit.index);
    }
}

TEST_F (LayoutTest, ControlAtCurvePoints)
{
    // Taken from the independent formula, while some cases use `layout::xForFrequency`. Both put 1
    // kHz at about 381.92.
    const float x1k = (float) expectedX (1000.0);
    const float x1k2 = (float) expectedX (1200.0);

    struct Case
    {
        const char* what;
        ThinningCurve curve;
        float x, y;
        Hit hit;
    };
    // A point is hit only when the pointer is less than 13 units away: 257.9 is 12.9 below y 245
    // and hits, while 258 falls through to the plot. Equal distances go to the lower index. Points
    // count only while the pointer is inside the plot, so x 23 finds nothing even though the point
    // sits 1 unit away at x 24. In the "a hair nearer" case, y 244.9 is 10.7125 from 234.1875 but
    // 10.9125 from 255.8125.
    const Case cases[] = {
        { "on the point",
          pelr::test::curveOf ({ { 1000.0, 1.0, 1.0 } }),
          x1k,
          245.0f,
          { Control::curvePoint, 0 } },
        { "just inside the reach",
          pelr::test::curveOf ({ { 1000.0, 1.0, 1.0 } }),
          x1k,
          257.9f,
          { Control::curvePoint, 0 } },
        { "13 units away",
          pelr::test::curveOf ({ { 1000.0, 1.0, 1.0 } }),
          layout::xForFrequency (1000.0),
          258.0f,
          { Control::plot, 0 } },
        { "nearer the first",
          pelr::test::curveOf ({ { 1000.0, 1.0, 1.0 }, { 1200.0, 1.0, 1.0 } }),
          x1k + 5.0f,
          245.0f,
          { Control::curvePoint, 0 } },
        { "nearer the second",
          pelr::test::curveOf ({ { 1000.0, 1.0, 1.0 }, { 1200.0, 1.0, 1.0 } }),
          x1k2 - 5.0f,
          245.0f,
          { Control::curvePoint, 1 } },
        // 0.9375 and 1.0625 lie at y 255.8125 and 234.1875, exactly 10.8125 from y 245 either way.
        { "equal distance, lower index below",
          pelr::test::curveOf ({ { 1000.0, 0.9375, 1.0 }, { 1000.0, 1.0625, 1.0 } }),
          layout::xForFrequency (1000.0),
          245.0f,
          { Control::curvePoint, 0 } },
        { "equal distance, lower index above",
          pelr::test::curveOf ({ { 1000.0, 1.0625, 1.0 }, { 1000.0, 0.9375, 1.0 } }),
          layout::xForFrequency (1000.0),
          245.0f,
          { Control::curvePoint, 0 } },
        { "a hair nearer the upper",
          pelr::test::curveOf ({ { 1000.0, 0.9375, 1.0 }, { 1000.0, 1.0625, 1.0 } }),
          layout::xForFrequency (1000.0),
          244.9f,
          { Control::curvePoint, 1 } },
        { "two points in one place",
          pelr::test::curveOf ({ { 500.0, 0.5, 1.0 }, { 500.0, 0.5, 2.0 } }),
          (float) expectedX (500.0) + 3.0f,
          331.5f,
          { Control::curvePoint, 0 } },
        { "outside the plot, near a point on its edge",
          pelr::test::curveOf ({ { 20.0, 1.0, 1.0 } }),
          23.0f,
          245.0f,
          { Control::none, 0 } },
        { "inside the plot, near a point on its edge",
          pelr::test::curveOf ({ { 20.0, 1.0, 1.0 } }),
          25.0f,
          245.0f,
          { Control::curvePoint, 0 } },
        { "top edge point at 200 %",
          pelr::test::curveOf ({ { 1000.0, 2.0, 1.0 } }),
          x1k,
          72.0f,
          { Control::curvePoint, 0 } },
        { "no points", ThinningCurve {}, x1k, 245.0f, { Control::plot, 0 } },
    };

    // Each case replaces the whole curve, so no case depends on the one before it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setViewCurve (c.curve);
        const auto hit = view.controlAt ({ c.x, c.y });
        EXPECT_EQ (hit.control, c.hit.control);
        EXPECT_EQ (hit.index, c.hit.index);
    }

    // A slot beyond the number of used points is never hit.
    auto curve = pelr::test::curveOf ({ { 100.0, 1.0, 1.0 } });
    // Slot 1 is filled, but `curveOf` counted one point, so `controlAt` must look only at the
    // counted slots. The pointer at 1 kHz, 245 lands on the bare plot.
    curve.points[1] = { 1000.0, 1.0, 1.0 };
    setViewCurve (curve);
    EXPECT_EQ (view.controlAt ({ x1k, 245.0f }).control, Control::plot);
}

TEST_F (LayoutTest, ControlBoundsOfEveryControl)
{
    using R = juce::Rectangle<float>;
    struct Case
    {
        Hit hit;
        R bounds;
    };
    // Character segments 1 and 2 share one rectangle. The small knobs' rectangles are 64 wide,
    // matching the radius-32 circle, but 102 tall from y 396, extending below the circle.
    const Case cases[] = {
        { { Control::amount, 0 }, { 724, 138, 168, 228 } },
        { { Control::restore, 0 }, { 692, 396, 64, 102 } },
        { { Control::mix, 0 }, { 776, 396, 64, 102 } },
        { { Control::output, 0 }, { 860, 396, 64, 102 } },
        { { Control::shape, 0 }, { 108, 496, 464, 36 } },
        { { Control::autoGain, 0 }, { 852, 504, 80, 24 } },
        { { Control::delta, 0 }, { 820, 12, 72, 32 } },
        { { Control::bypass, 0 }, { 902, 10, 36, 36 } },
        { { Control::character, 0 }, { 472, 12, 64, 32 } },
        { { Control::character, 1 }, { 536, 12, 96, 32 } },
        { { Control::character, 2 }, { 536, 12, 96, 32 } },
        { { Control::quality, 0 }, { 648, 12, 52, 32 } },
        { { Control::quality, 1 }, { 700, 12, 52, 32 } },
        { { Control::theme, 0 }, { 848, 562, 44, 24 } },
        { { Control::theme, 1 }, { 892, 562, 44, 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.hit.control);
        const auto bounds = view.controlBounds (c.hit);
        ASSERT_TRUE (bounds.has_value());
        EXPECT_EQ (*bounds, c.bounds);
    }

    // These have no fixed rectangle. Curve point 0 gives none here, with the curve the fixture's
    // view starts with.
    for (const auto h :
         { Hit { Control::none, 0 }, Hit { Control::plot, 0 }, Hit { Control::curvePoint, 0 } })
        EXPECT_FALSE (view.controlBounds (h).has_value());
}

TEST_F (LayoutTest, ControlBoundsOfCurvePoints)
{
    // y 117.9 and 118.1 lie at amounts 2 * (1 - 45.9 / 346) and 2 * (1 - 46.1 / 346).
    setViewCurve (pelr::test::curveOf ({ { 1000.0, 2.0, 1.0 },
                                         { 1000.0, 1.0, 1.0 },
                                         { 200.0, 2.0 * (1.0 - 45.9 / 346.0), 1.0 },
                                         { 200.0, 2.0 * (1.0 - 46.1 / 346.0), 1.0 } }));

    struct Case
    {
        int index;
        float x, y, height;
    };
    // A point less than 46 units below the plot's top (y 72) gets a box 53 tall that reaches 41
    // below the point; lower points get a 24 × 24 square. Point 2 at y 117.9 is inside that band
    // and point 3 at y 118.1 is not. Every box starts 12 left of and 12 above the point.
    for (const auto c : { Case { 0, (float) expectedX (1000.0), 72.0f, 53.0f },
                          Case { 1, (float) expectedX (1000.0), 245.0f, 24.0f },
                          Case { 2, (float) expectedX (200.0), 117.9f, 53.0f },
                          Case { 3, (float) expectedX (200.0), 118.1f, 24.0f } })
    {
        SCOPED_TRACE (c.index);
        const auto bounds = view.controlBounds ({ Control::curvePoint, c.index });
        ASSERT_TRUE (bounds.has_value());
        EXPECT_NEAR (bounds->getX(), c.x - 12.0f, 2e-4);
        EXPECT_NEAR (bounds->getY(), c.y - 12.0f, 2e-4);
        EXPECT_EQ (bounds->getWidth(), 24.0f);
        EXPECT_EQ (bounds->getHeight(), c.height);
    }

    // The point at 1 kHz and 200 % sits at (381.9, 72).
    EXPECT_NEAR (view.controlBounds ({ Control::curvePoint, 0 })->getCentreX(), 381.9f, 0.05f);
    // Both indices lie past the four points in use, so neither has a rectangle.
    EXPECT_FALSE (view.controlBounds ({ Control::curvePoint, 4 }).has_value());
    EXPECT_FALSE (view.controlBounds ({ Control::curvePoint, 6 }).has_value());
}
