/*
 * Checks the curve and parameter helpers. ThinningCurve gives values, clamping and comparison over
 * its used points. DisplayCurve samples it on a logarithmic 256-point grid. EngineSettings holds
 * the defaults and the on/off rule for flag values. ThinningParams turns Amount and Shape into
 * weights. Curves are built with curveOf from { freq, amount, width } triples.
 */
#include "engine/ThinningCurve.h"
#include "engine/DisplayCurve.h"
#include "engine/EngineSettings.h"
#include "engine/ThinningParams.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using pelr::test::curveOf;
} // namespace

TEST (ThinningCurve, EmptyCurveIsNeutralEverywhere)
{
    // A curve with no used points is 1 everywhere, both through valueAt and on the display grid.
    ThinningCurve c;
    for (double f : { 20.0, 1000.0, 20000.0 })
        EXPECT_EQ (c.valueAt (f), 1.0);

    float display[DisplayCurve::size];
    DisplayCurve::fromCurve (c, display);
    for (float v : display)
        EXPECT_EQ (v, 1.0f);
}

TEST (ThinningCurve, SinglePointBellHalvesAtHalfWidth)
{
    const auto cut = curveOf ({ { 1000.0, 0.0, 1.0 } });
    EXPECT_DOUBLE_EQ (cut.valueAt (1000.0), 0.0);
    // sigma = 1/2.3548, so half an octave away the bell is exp(-0.5 (0.5*2.3548)^2) = 0.500010...
    const double bellAtHalfOctave = std::exp (-0.5 * std::pow (0.5 * 2.3548, 2.0));
    // A cut point gives 1 minus the bell, so half an octave up the value is about 0.49999.
    EXPECT_NEAR (cut.valueAt (1000.0 * std::sqrt (2.0)), 1.0 - bellAtHalfOctave, 1e-12);
    // Half an octave down gives the same value, since the bell is symmetric in octaves.
    EXPECT_NEAR (cut.valueAt (1000.0 / std::sqrt (2.0)), 0.49999, 1e-4);

    const auto boost = curveOf ({ { 1000.0, 2.0, 1.0 } });
    EXPECT_DOUBLE_EQ (boost.valueAt (1000.0), 2.0);
    // A boost to 2 rises by the bell above 1, so half an octave away it is about 1.5.
    EXPECT_NEAR (boost.valueAt (1000.0 * std::sqrt (2.0)), 1.5, 1e-4);
}

TEST (ThinningCurve, SumIsClampedNotSingleBells)
{
    // The deviations from 1 add before clamping: two boosts give 1 + 1 + 1 = 3, clamped to 2, and
    // two cuts give 1 - 1 - 1 = -1, clamped to 0.
    EXPECT_EQ (curveOf ({ { 1000, 2, 1 }, { 1000, 2, 1 } }).valueAt (1000.0), 2.0);
    EXPECT_EQ (curveOf ({ { 1000, 0, 1 }, { 1000, 0, 1 } }).valueAt (1000.0), 0.0);
    // A boost and a cut at the same place cancel before the clamp.
    EXPECT_NEAR (curveOf ({ { 1000, 2, 1 }, { 1000, 0, 1 } }).valueAt (1000.0), 1.0, 1e-15);
}

TEST (ThinningCurve, ClampedAppliesAcceptanceRangesToUsedPointsOnly)
{
    ThinningCurve c;
    // numPoints is clamped into 0..6, so 9 becomes 6 and -3 becomes 0.
    c.numPoints = 9;
    EXPECT_EQ (c.clamped().numPoints, 6);
    c.numPoints = -3;
    EXPECT_EQ (c.clamped().numPoints, 0);

    // Used points are clamped to freq 20..20000 Hz, amount 0..2 and width 0.3..4. Point 5 lies
    // beyond numPoints = 3 and keeps its out-of-range values.
    c = curveOf ({ { 5.0, -0.2, 0.1 }, { 30000.0, 2.5, 6.0 }, { 440.0, 1.3, 2.0 } });
    c.points[5] = { 1.0, 9.0, 99.0 };
    const auto k = c.clamped();
    EXPECT_EQ (k.points[0].freq, 20.0);
    EXPECT_EQ (k.points[0].amount, 0.0);
    EXPECT_EQ (k.points[0].width, 0.3);
    EXPECT_EQ (k.points[1].freq, 20000.0);
    EXPECT_EQ (k.points[1].amount, 2.0);
    EXPECT_EQ (k.points[1].width, 4.0);
    EXPECT_EQ (k.points[2].freq, 440.0);
    EXPECT_EQ (k.points[2].amount, 1.3);
    EXPECT_EQ (k.points[5].freq, 1.0);
    EXPECT_EQ (k.points[5].amount, 9.0);
    EXPECT_EQ (k.points[5].width, 99.0);
}

TEST (ThinningCurve, SameAsComparesUsedPointsOnly)
{
    auto a = curveOf ({ { 100, 0.5, 1 } });
    auto b = a;
    EXPECT_TRUE (a.sameAs (b));

    // Slot 3 is unused at numPoints = 1, so changing it leaves the curves the same.
    b.points[3].freq = 777.0;
    EXPECT_TRUE (a.sameAs (b));

    b.numPoints = 2;
    EXPECT_FALSE (a.sameAs (b));

    b = a;
    // The comparison is exact, with no tolerance.
    b.points[0].width = 1.0000001;
    EXPECT_FALSE (a.sameAs (b));

    b = a;
    b.points[0].amount = std::numeric_limits<double>::quiet_NaN();
    // NaN never equals itself, so a curve with a NaN amount is not sameAs even itself.
    EXPECT_FALSE (b.sameAs (b));

    ThinningCurve e1, e2;
    e2.points[0] = { 50, 0, 3 };
    // Two curves with no used points are equal whatever their unused slots hold.
    EXPECT_TRUE (e1.sameAs (e2));
}

TEST (DisplayCurve, GridRunsLogarithmicallyOver256Points)
{
    // The expected values fit 20 × 1000^(i / 255): i = 1 gives about 20.55 Hz and i = 128 about
    // 641.08 Hz.
    EXPECT_NEAR (DisplayCurve::frequencyAt (0), 20.0, 1e-12);
    EXPECT_NEAR (DisplayCurve::frequencyAt (255), 20000.0, 1e-9);
    EXPECT_NEAR (DisplayCurve::frequencyAt (1), 20.55, 0.005);
    EXPECT_NEAR (DisplayCurve::frequencyAt (128), 641.08, 0.005);
    EXPECT_EQ (DisplayCurve::size, 256);

    // A half-octave cut centred on grid point 128 reads 0 there and 1 at 20 Hz, about five octaves
    // away.
    const auto c = curveOf ({ { 641.08, 0.0, 0.5 } });
    float display[DisplayCurve::size];
    DisplayCurve::fromCurve (c, display);
    EXPECT_NEAR (display[128], 0.0f, 1e-5f);
    EXPECT_NEAR (display[0], 1.0f, 1e-6f);
}

TEST (EngineSettings, DefaultsAndFlagRule)
{
    EngineSettings s;
    // Amount, shape, restore and mix are given in percent, output in dB.
    EXPECT_EQ (s.amount, 30.0);
    EXPECT_EQ (s.shape, 50.0);
    EXPECT_EQ (s.restore, 0.0);
    EXPECT_EQ (s.mix, 100.0);
    EXPECT_EQ (s.output, 0.0);
    EXPECT_TRUE (s.autoGain);
    EXPECT_FALSE (s.delta);
    EXPECT_FALSE (s.character);
    EXPECT_TRUE (s.hq);
    EXPECT_FALSE (s.bypass);

    // isOn treats 0.5 and above as on.
    EXPECT_TRUE (EngineSettings::isOn (0.5f));
    EXPECT_TRUE (EngineSettings::isOn (1.0f));
    EXPECT_FALSE (EngineSettings::isOn (0.49f));
    EXPECT_FALSE (EngineSettings::isOn (0.0f));
}

TEST (ThinningParams, WeightsFollowAmountAndShape)
{
    struct Case
    {
        double amount, shape, amountWeight, harmonics, body;
    };
    // Shape 0.5 keeps both weights at 1. Below 0.5 the body weight falls linearly (0.25 gives
    // 0.5), above it the harmonics weight does (0.75 gives 0.5). The amountWeight values equal
    // amount^0.7, for example 0.5^0.7 ≈ 0.6156.
    const Case cases[] = {
        { 0.0, 0.5, 0.0, 1.0, 1.0 },    { 1.0, 0.5, 1.0, 1.0, 1.0 },    { 0.3, 0.25, 0.4305, 1.0, 0.5 },
        { 0.5, 1.0, 0.6156, 0.0, 1.0 }, { 0.5, 0.0, 0.6156, 1.0, 0.0 }, { 0.5, 0.75, 0.6156, 0.5, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto p = ThinningParams::make (c.amount, c.shape, true);
        EXPECT_NEAR (p.amountWeight, c.amountWeight, 5e-5) << c.amount;
        EXPECT_DOUBLE_EQ (p.harmonicsWeight, c.harmonics) << c.shape;
        EXPECT_DOUBLE_EQ (p.bodyWeight, c.body) << c.shape;
        EXPECT_TRUE (p.character);
    }

    // Amount 0 gives weight 0 with the character flag off as well.
    EXPECT_EQ (ThinningParams::make (0.0, 0.5, false).amountWeight, 0.0);
}
