/*
 * Checks how PelloraProcessor stores a thinning curve and hands it to the audio side. setCurve
 * clamps the point count and each used point, and moves a version number only when the stored
 * curve really changes. Prepare and the block driver compare that version with the one last
 * applied and, when they differ, pass the curve on. The block driver only tries the curve lock, so
 * a block that finds it held keeps the old curve and a later block takes the new one.
 * getDisplayCurve shows the exact curve in HQ and the Live thinner's own version of it in Live.
 */
#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using ProcessorAccess = PelloraProcessorTestAccess;

namespace
{
// Builds a curve whose count equals the number of listed points; the unused slots keep their
// defaults.
ThinningCurve curveOf (std::initializer_list<CurvePoint> pts)
{
    ThinningCurve c;
    for (const auto& p : pts)
        c.points[(size_t) c.numPoints++] = p;
    return c;
}

// Exact comparisons, since clamping gives the bound values themselves.
void expectPoint (const CurvePoint& p, double freq, double amount, double width)
{
    EXPECT_EQ (p.freq, freq);
    EXPECT_EQ (p.amount, amount);
    EXPECT_EQ (p.width, width);
}
} // namespace

TEST (ProcessorCurve, StartsEmptyWithDefaultSlotsAndVersionZero)
{
    PelloraProcessor p;
    const auto c = p.getCurve();
    EXPECT_EQ (c.numPoints, 0);
    // Every slot, used or not, starts at 1000 Hz, amount 1, width 1.
    for (const auto& pt : c.points)
        expectPoint (pt, 1000.0, 1.0, 1.0);
    EXPECT_EQ (p.getCurveVersion(), 0);
    // -1 means nothing applied yet; prepare then applies the current version 0.
    EXPECT_EQ (ProcessorAccess::appliedCurveVersion (p), -1);

    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (ProcessorAccess::appliedCurveVersion (p), p.getCurveVersion());
}

TEST (ProcessorCurve, CountsAreClampedToZeroToSix)
{
    PelloraProcessor p;
    ThinningCurve c;
    for (auto& pt : c.points)
        pt = { 300.0, 0.5, 2.0 };

    // A count of 7 is stored as 6, and -3 as 0.
    c.numPoints = 7;
    p.setCurve (c);
    EXPECT_EQ (p.getCurve().numPoints, 6);

    c.numPoints = -3;
    p.setCurve (c);
    EXPECT_EQ (p.getCurve().numPoints, 0);
}

TEST (ProcessorCurve, UsedPointsAreClampedToTheirRanges)
{
    PelloraProcessor p;
    // The results show the ranges: frequency 20..20000 Hz, amount 0..2, width 0.3..4; the third
    // point lies inside all three and stays.
    p.setCurve (curveOf ({ { 10.0, 2.5, 0.1 }, { 25000.0, -1.0, 10.0 }, { 440.0, 1.5, 2.0 } }));
    const auto c = p.getCurve();
    ASSERT_EQ (c.numPoints, 3);
    expectPoint (c.points[0], 20.0, 2.0, 0.3);
    expectPoint (c.points[1], 20000.0, 0.0, 4.0);
    expectPoint (c.points[2], 440.0, 1.5, 2.0);
}

TEST (ProcessorCurve, VersionMovesOnlyForARealChange)
{
    PelloraProcessor p;
    auto c = curveOf ({ { 800.0, 0.2, 1.5 } });

    p.setCurve (c);
    EXPECT_EQ (p.getCurveVersion(), 1);
    // Setting an identical curve again leaves the version at 1.
    p.setCurve (c);
    EXPECT_EQ (p.getCurveVersion(), 1);

    c.points[3] = { 5000.0, 2.0, 3.0 }; // beyond the count: not part of the curve
    p.setCurve (c);
    EXPECT_EQ (p.getCurveVersion(), 1);

    c.points[0].amount = 0.25;
    p.setCurve (c);
    EXPECT_EQ (p.getCurveVersion(), 2);
    EXPECT_EQ (p.getCurve().points[0].amount, 0.25);

    // Clamped into the same values as stored: no change.
    c.points[0].amount = 0.25;
    c.points[0].freq = 800.0;
    p.setCurve (c);
    EXPECT_EQ (p.getCurveVersion(), 2);
}

TEST (ProcessorCurve, ABlockThatFindsTheLockTakenKeepsTheOldCurveAndTheNextTakesTheNew)
{
    PelloraProcessor p;
    p.prepareToPlay (48000.0, 128);
    p.setCurve (curveOf ({ { 2000.0, 0.0, 1.0 } }));
    const int newVersion = p.getCurveVersion();
    ASSERT_NE (ProcessorAccess::appliedCurveVersion (p), newVersion);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();

    {
        // The message thread is in the middle of a write.
        const juce::SpinLock::ScopedLockType held (ProcessorAccess::curveLock (p));
        p.processBlock (buffer, midi); // same thread: would deadlock if the driver waited for the lock
        // While the lock is held the block runs with the old curve; the next block, with the lock
        // free, takes the new version.
        EXPECT_NE (ProcessorAccess::appliedCurveVersion (p), newVersion);
    }

    p.processBlock (buffer, midi);
    EXPECT_EQ (ProcessorAccess::appliedCurveVersion (p), newVersion);
}

TEST (ProcessorCurve, PrepareHandsTheCurrentCurveOver)
{
    PelloraProcessor p;
    p.setCurve (curveOf ({ { 2000.0, 0.0, 1.0 } }));
    p.setCurve (curveOf ({ { 3000.0, 0.0, 1.0 } }));
    p.prepareToPlay (48000.0, 128);
    // Two setCurve calls leave version 2, and prepare applies it without any block.
    EXPECT_EQ (ProcessorAccess::appliedCurveVersion (p), 2);
}

TEST (ProcessorCurve, DisplayCurveInHqIsTheExactCurve)
{
    PelloraProcessor p;
    // A fresh processor is in HQ.
    ASSERT_TRUE (EngineSettings::isOn (ProcessorAccess::qualityValue (p)->load()));

    float values[DisplayCurve::size];
    // With no points the display is flat at 1.0, thinning nothing.
    p.getDisplayCurve (values);
    for (float v : values)
        EXPECT_EQ (v, 1.0f);

    p.setCurve (curveOf ({ { 1000.0, 0.0, 1.0 } }));
    p.getDisplayCurve (values);

    // The grid point nearest 1000 Hz: 20 * 1000^(k/255) with k = round(255 * log(50) / log(1000)) = 145.
    const int k = 145;
    // Grid frequencies run log-spaced from 20 Hz at k = 0 to 20 kHz at k = 255; sigma is width 1
    // over 2.3548, in octaves, and amount 0 makes the bell dip the display to 1 - exp(-z²/2).
    const double f = 20.0 * std::pow (1000.0, k / 255.0);
    const double sigma = 1.0 / 2.3548;
    const double z = std::log2 (f / 1000.0) / sigma;
    EXPECT_NEAR (values[k], 1.0 - std::exp (-0.5 * z * z), 1e-6);
    EXPECT_LT (values[k], 0.01f);
    // At 20 Hz, about 5.6 octaves below the bell, the display is back at 1.
    EXPECT_NEAR (values[0], 1.0f, 1e-6f);
}

TEST (ProcessorCurve, DisplayCurveInLiveIsTheCurveAsTheBellsApplyIt)
{
    PelloraProcessor p;
    pelr::test::setPlain (p.parameters, "quality", 0.0f);
    const auto c = curveOf ({ { 1000.0, 0.0, 1.0 }, { 6000.0, 2.0, 0.5 } });
    p.setCurve (c);

    float shown[DisplayCurve::size], exact[DisplayCurve::size], direct[DisplayCurve::size];
    p.getDisplayCurve (shown);
    DisplayCurve::fromCurve (c, exact);

    // A separately prepared LiveThinner with the same curve is the reference, and the processor's
    // Live display must match it exactly.
    LiveThinner thinner;
    thinner.prepare (48000.0, 1);
    thinner.setCurve (c);
    thinner.getDisplayCurve (direct);

    float largestGap = 0.0f;
    for (int k = 0; k < DisplayCurve::size; ++k)
    {
        EXPECT_EQ (shown[k], direct[k]) << k;
        largestGap = std::max (largestGap, std::abs (shown[k] - exact[k]));
    }
    EXPECT_GT (largestGap, 1e-3f); // ten bands cannot follow a narrow bell exactly
}
