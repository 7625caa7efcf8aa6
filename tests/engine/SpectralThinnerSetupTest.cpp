/*
 * Tests how prepare sizes a SpectralThinner from the sample rate, and how setCurve, takeCurve and
 * reset treat the tables it builds. Each test prepares a fresh thinner, or one that was just
 * changed, and reads its internals through the test access class. It checks frame sizes, bin
 * ranges, delays, time constants, crossover weights, analysis tables and curve gains against
 * hand-worked numbers. rateCases holds those numbers for three rates, and WorkedExampleTables
 * compares them field by field.
 */
#include "engine/SpectralThinner.h"
#include "support/EngineTestAccess.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <cmath>

using HqAccess = SpectralThinnerTestAccess;

namespace
{
using pelr::test::curveOf;
// Expected values for one resolution after prepare. For every row preDelay + frameSize + postDelay
// equals the rate's latency, so the three paths line up, e.g. 1536 + 1024 + 1536 = 4096 at 48 kHz.
struct ResolutionRow
{
    int frameSize, hop, numBins;
    double binWidth;
    int minBin, maxBin, startBin, endBin, preDelay, postDelay;
};

// One sample rate with its expected latency and the rows for resolutions 0, 1 and 2, in that
// order.
struct RateCase
{
    double sampleRate;
    int latency;
    ResolutionRow rows[3];
};

// Worked by hand: a resolution's crossover weight is above 0 from 2500/sqrt2 Hz (resolutions 1, 2: from
// 8000/sqrt2 Hz for 2) up to 2500 sqrt2 Hz (0) or 8000 sqrt2 Hz (1); the analysis range reaches
// 2 * round(maxBin (2^(1/3) - 1)) + 2 bins beyond the mask range.
const RateCase rateCases[] = {
    { 48000.0,
      4096,
      { { 4096, 1024, 2049, 11.71875, 1, 301, 1, 2047, 0, 0 },
        { 1024, 256, 513, 46.875, 38, 241, 1, 369, 1536, 1536 },
        { 256, 64, 129, 187.5, 31, 127, 1, 127, 1920, 1920 } } },
    { 44100.0,
      4096,
      { { 4096, 1024, 2049, 44100.0 / 4096, 1, 328, 1, 2047, 0, 0 },
        { 1024, 256, 513, 44100.0 / 1024, 42, 262, 1, 400, 1536, 1536 },
        { 256, 64, 129, 44100.0 / 256, 33, 127, 1, 127, 1920, 1920 } } },
    { 96000.0,
      8192,
      { { 8192, 2048, 4097, 11.71875, 1, 301, 1, 4095, 0, 0 },
        { 2048, 512, 1025, 46.875, 38, 241, 1, 369, 3072, 3072 },
        { 512, 128, 257, 187.5, 31, 255, 1, 255, 3840, 3840 } } },
};

} // namespace

// The latency is 0 before prepare. After it, rates up to 50000 Hz get 4096, rates up to 100000 Hz
// get 8192 and higher rates get 16384; the table checks both sides of each threshold.
TEST (SpectralThinnerSetup, LatencyFollowsSampleRateWithStrictThresholds)
{
    const struct
    {
        double rate;
        int latency;
    } cases[] = { { 44100, 4096 },  { 50000, 4096 },   { 50001, 8192 },  { 96000, 8192 },
                  { 100000, 8192 }, { 100001, 16384 }, { 192000, 16384 } };

    for (const auto& c : cases)
    {
        // A new thinner for each case, so the latency checked before prepare is never left over
        // from an earlier rate.
        SpectralThinner t;
        EXPECT_EQ (t.getLatencySamples(), 0);
        t.prepare (c.rate, 1);
        EXPECT_EQ (t.getLatencySamples(), c.latency) << c.rate;
        ASSERT_EQ (HqAccess::resolutions (t).size(), 3u);
        // Resolution 0 uses the whole latency as its frame, so it needs no pre or post delay.
        EXPECT_EQ (HqAccess::resolutions (t)[0]->frameSize, c.latency);
        for (const auto& r : HqAccess::resolutions (t))
            EXPECT_EQ (r->preDelay + r->frameSize + r->postDelay, c.latency);
    }
}

// Compares every field of the three resolutions with the hand-worked rows, then checks that each
// of the two channels has its rings and spectrum sized to match.
TEST (SpectralThinnerSetup, WorkedExampleTables)
{
    for (const auto& rc : rateCases)
    {
        SpectralThinner t;
        t.prepare (rc.sampleRate, 2);
        EXPECT_EQ (t.getLatencySamples(), rc.latency);

        for (int m = 0; m < 3; ++m)
        {
            SCOPED_TRACE (testing::Message() << rc.sampleRate << " Hz, resolution " << m);
            const auto& r = *HqAccess::resolutions (t)[(size_t) m];
            const auto& row = rc.rows[m];
            EXPECT_EQ (r.frameSize, row.frameSize);
            EXPECT_EQ (r.hopSize, row.hop);
            EXPECT_EQ (r.numBins, row.numBins);
            EXPECT_DOUBLE_EQ (r.binWidth, row.binWidth);
            EXPECT_EQ (r.minBin, row.minBin);
            EXPECT_EQ (r.maxBin, row.maxBin);
            EXPECT_EQ (r.startBin, row.startBin);
            EXPECT_EQ (r.endBin, row.endBin);
            EXPECT_EQ (r.preDelay, row.preDelay);
            EXPECT_EQ (r.postDelay, row.postDelay);

            ASSERT_EQ (r.channels.size(), 2u);
            for (const auto& ch : r.channels)
            {
                EXPECT_EQ (ch.inputRing.size(), (size_t) row.frameSize);
                EXPECT_EQ (ch.outputRing.size(), (size_t) row.frameSize);
                // A ring for a zero delay still has one slot, as resolution 0 shows with both of
                // its delays at 0.
                EXPECT_EQ (ch.preRing.size(), (size_t) std::max (1, row.preDelay));
                EXPECT_EQ (ch.postRing.size(), (size_t) std::max (1, row.postDelay));
                EXPECT_EQ (ch.spectrumRe.size(), (size_t) row.numBins);
            }
            // The prefix table holds one more entry than there are bins.
            EXPECT_EQ (r.prefix.size(), (size_t) row.numBins + 1);
            // A freshly prepared resolution starts out idle.
            EXPECT_TRUE (r.idle);
        }
    }
}

// Each coefficient is derived from one hop of resolution 1, 256 samples or about 5.33 ms at 48
// kHz. The smoothing coefficients are 1 - exp(-hop/tau), e.g. the power coefficient is 1 -
// exp(-5.33/50) ≈ 0.101. holdDecay is the kept share exp(-hop/tau) itself.
TEST (SpectralThinnerSetup, TimeConstantsPerFrame)
{
    SpectralThinner t;
    t.prepare (48000.0, 1);
    const auto& r = *HqAccess::resolutions (t)[1];
    const double frameSeconds = 256.0 / 48000.0;
    EXPECT_NEAR (r.powerCoef, 1.0 - std::exp (-frameSeconds / 0.05), 1e-15);
    EXPECT_NEAR (r.attackCoef, 1.0 - std::exp (-frameSeconds / 0.025), 1e-15);
    EXPECT_NEAR (r.releaseCoef, 1.0 - std::exp (-frameSeconds / 0.08), 1e-15);
    EXPECT_NEAR (r.holdDecay, std::exp (-frameSeconds / 0.04), 1e-15);
}

TEST (SpectralThinnerSetup, CrossoverWeightsAddUpToOne)
{
    // At 64 kHz the bins of resolution 2 (125 Hz apart) fall on bins of resolutions 0 and 1 as well.
    SpectralThinner t;
    // At 64 kHz the latency is 8192, so the bin widths are 7.8125, 31.25 and 125 Hz. Bin k of
    // resolution 2 therefore falls on bin 16k of resolution 0 and bin 4k of resolution 1.
    t.prepare (64000.0, 1);
    const auto& r0 = *HqAccess::resolutions (t)[0];
    const auto& r1 = *HqAccess::resolutions (t)[1];
    const auto& r2 = *HqAccess::resolutions (t)[2];
    ASSERT_DOUBLE_EQ (r2.binWidth, 125.0);

    for (int k = 0; k < r2.numBins; ++k)
    {
        const double sum = r0.crossoverWeight[(size_t) k * 16] + r1.crossoverWeight[(size_t) k * 4] +
                           r2.crossoverWeight[(size_t) k];
        EXPECT_NEAR (sum, 1.0, 1e-12) << k * 125.0 << " Hz";
    }

    // Over the whole spectrum of the finer resolutions too (resolution 0 against 1 below 5.6 kHz).
    for (int k = 0; k * r1.binWidth < 5000.0; ++k)
        EXPECT_NEAR (r0.crossoverWeight[(size_t) k * 4] + r1.crossoverWeight[(size_t) k], 1.0, 1e-12);

    const struct
    {
        double hz, w0, w1, w2;
    } points[] = { { 1000, 1, 0, 0 }, { 2500, 0.5, 0.5, 0 }, { 8000, 0, 0.5, 0.5 }, { 20000, 0, 0, 1 } };
    for (const auto& p : points)
    {
        // Each test frequency is an exact multiple of 125 Hz, e.g. 2500 Hz is bin 20 here, bin 80
        // of resolution 1 and bin 320 of resolution 0.
        const int k = (int) (p.hz / 125.0);
        EXPECT_NEAR (r0.crossoverWeight[(size_t) k * 16], p.w0, 1e-12) << p.hz;
        EXPECT_NEAR (r1.crossoverWeight[(size_t) k * 4], p.w1, 1e-12) << p.hz;
        EXPECT_NEAR (r2.crossoverWeight[(size_t) k], p.w2, 1e-12) << p.hz;
    }

    // The Nyquist bin carries weight in resolution 2 but is never masked.
    EXPECT_EQ (r2.crossoverWeight.back(), 1.0);
    // The mask range stops one bin short of Nyquist, even though the crossover weight there is 1.
    EXPECT_EQ (r2.maxBin, r2.numBins - 2);
}

// For every rate, no resolution reads bin 0 or the Nyquist bin, and every mask range lies inside
// its analysis range.
TEST (SpectralThinnerSetup, RangesStayInsideDcAndNyquist)
{
    for (double rate : { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SpectralThinner t;
        t.prepare (rate, 1);
        for (const auto& r : HqAccess::resolutions (t))
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, N " << r->frameSize);
            EXPECT_GE (r->startBin, 1);
            EXPECT_LE (r->endBin, r->numBins - 2);
            // A minBin above maxBin marks an empty mask range, so the range is only checked when
            // it holds bins.
            if (r->minBin <= r->maxBin)
            {
                EXPECT_GE (r->minBin, r->startBin);
                EXPECT_LE (r->maxBin, r->endBin);
            }
        }
    }

    // Up to about 11.3 kHz no bin reaches 5657 Hz, so resolution 2 has nothing to mask.
    SpectralThinner low;
    // At 8 kHz the Nyquist frequency is 4000 Hz, below the 5657 Hz where resolution 2 would start.
    low.prepare (8000.0, 1);
    EXPECT_GT (HqAccess::resolutions (low)[2]->minBin, HqAccess::resolutions (low)[2]->maxBin);
}

TEST (SpectralThinnerSetup, HalfWidthsBodyProfileAndBandPositions)
{
    SpectralThinner t;
    // With a latency of 4096, 40960 / 4096 gives exactly 10 Hz per bin, so bin numbers read
    // directly as tens of hertz.
    t.prepare (40960.0, 1); // resolution 0 then has bins exactly 10 Hz apart
    const auto& r = *HqAccess::resolutions (t)[0];
    ASSERT_DOUBLE_EQ (r.binWidth, 10.0);

    const struct
    {
        int bin, clean, character;
    } widths[] = { { 0, 3, 4 }, { 10, 3, 4 }, { 20, 3, 5 }, { 100, 12, 26 } };
    for (const auto& w : widths)
    {
        EXPECT_EQ (r.halfWidthClean[(size_t) w.bin], w.clean) << w.bin;
        EXPECT_EQ (r.halfWidthCharacter[(size_t) w.bin], w.character) << w.bin;
    }
    // The sliding maximum relies on half-widths that grow by at most one bin per bin.
    for (int i = 1; i < r.numBins; ++i)
    {
        EXPECT_LE (r.halfWidthClean[(size_t) i] - r.halfWidthClean[(size_t) i - 1], 1);
        EXPECT_LE (r.halfWidthCharacter[(size_t) i] - r.halfWidthCharacter[(size_t) i - 1], 1);
    }

    EXPECT_EQ (r.bodyProfile[0], 0.0);
    // Bin 26 lies at 260 Hz, the peak of the body profile.
    EXPECT_DOUBLE_EQ (r.bodyProfile[26], 1.0);
    // Half height 1.2 octaves from 260 Hz: 597.3 Hz lies between bins 59 and 60, 113.2 Hz between 11 and 12.
    EXPECT_GT (r.bodyProfile[59], 0.5);
    EXPECT_LT (r.bodyProfile[60], 0.5);
    EXPECT_LT (r.bodyProfile[11], 0.5);
    EXPECT_GT (r.bodyProfile[12], 0.5);
    // Converts the half width at half height, 1.2 octaves, into a standard deviation of about
    // 1.019 octaves.
    const double sigma = 1.2 / std::sqrt (2.0 * std::log (2.0));
    EXPECT_NEAR (r.bodyProfile[60], std::exp (-0.5 * std::pow (std::log2 (600.0 / 260.0) / sigma, 2.0)),
                 1e-4);

    // The band position is 3 log2(f / 50) and is held at 0 below 50 Hz. Bin 40 (400 Hz) gives 3 ·
    // 3 = 9, and bin 1280 (12800 Hz) gives 3 · 8 = 24.
    EXPECT_EQ (r.bandPos[0], 0.0);
    EXPECT_EQ (r.bandPos[2], 0.0);
    EXPECT_EQ (r.bandPos[5], 0.0);
    EXPECT_DOUBLE_EQ (r.bandPos[40], 9.0);
    EXPECT_DOUBLE_EQ (r.bandPos[1280], 24.0);

    SpectralThinner t48;
    t48.prepare (48000.0, 1);
    // 3 log2(24000 / 50) is about 26.7, so the position stops at 26, the top band.
    EXPECT_EQ (HqAccess::resolutions (t48)[2]->bandPos.back(), 26.0); // 24000 Hz
}

// Runs at 48 and 192 kHz, where resolution 0 has different bin widths and therefore different
// unfilled bins.
TEST (SpectralThinnerSetup, TakenCurveRebuildsMaskRangesAtOnceAndTheRestWhileStreaming)
{
    // The audio thread's way in: the bins the frames read are exact at once, the others follow while
    // process runs, and in the end every gain equals what setCurve computes in one go.
    const auto curve = curveOf ({ { 700.0, 0.3, 1.5 }, { 9000.0, 1.8, 0.8 } });

    for (const double fs : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << fs << " Hz");
        SpectralThinner reference;
        reference.prepare (fs, 1);
        reference.setCurve (curve);
        EXPECT_FALSE (reference.curveGainsPending());

        SpectralThinner t;
        t.prepare (fs, 1);
        // takeCurve stores the curve at once and leaves some gains pending, unlike setCurve, which
        // the reference uses.
        t.takeCurve (curve);
        EXPECT_TRUE (t.curveGainsPending());
        EXPECT_EQ (HqAccess::curve (t).numPoints, 2);
        for (size_t m = 0; m < 3; ++m)
        {
            const auto& r = *HqAccess::resolutions (t)[m];
            for (int k = r.minBin; k <= r.maxBin; ++k)
                ASSERT_EQ (r.curveGain[(size_t) k],
                           HqAccess::resolutions (reference)[m]->curveGain[(size_t) k])
                    << m << " " << k;
        }
        // Bin 768 of resolution 0 lies at 9000 Hz, above the range that resolution masks: it still holds the
        // gain of the empty curve.
        EXPECT_EQ (HqAccess::resolutions (t)[0]->curveGain[768], 1.0);
        EXPECT_GT (HqAccess::resolutions (reference)[0]->curveGain[768], 1.7);

        std::vector<double> in (32, 0.0), out (32, 0.0);
        const double* ip[] = { in.data() };
        double* op[] = { out.data() };
        const auto params = ThinningParams::make (0.3, 0.5, false);
        // The call limit ends the loop if the pending flag never clears, so a fault fails the
        // expectation below instead of hanging the test.
        int calls = 0;
        while (t.curveGainsPending() && calls < 10000)
        {
            // Silent 32-sample blocks are enough; the gains fill in whatever the input is.
            t.process (ip, op, 32, params);
            ++calls;
        }
        EXPECT_FALSE (t.curveGainsPending());
        for (size_t m = 0; m < 3; ++m)
            EXPECT_EQ (HqAccess::resolutions (t)[m]->curveGain,
                       HqAccess::resolutions (reference)[m]->curveGain)
                << m;
    }
}

TEST (SpectralThinnerSetup, CurveGainsFollowTheCurve)
{
    SpectralThinner t;
    t.prepare (48000.0, 1);
    for (const auto& r : HqAccess::resolutions (t))
        for (double g : r->curveGain)
            ASSERT_EQ (g, 1.0);

    // A point with value 0 and width 1 octave at 1500 Hz digs a notch. The gain there is exactly 0
    // on bin 128 of resolution 0 and bin 32 of resolution 1, both at 1500 Hz, and it rises on
    // either side.
    t.setCurve (curveOf ({ { 1500.0, 0.0, 1.0 } }));
    const auto& r0 = *HqAccess::resolutions (t)[0];
    const auto& r1 = *HqAccess::resolutions (t)[1];
    EXPECT_EQ (r0.curveGain[128], 0.0);
    EXPECT_EQ (r1.curveGain[32], 0.0);
    for (int k = 129; k < 400; ++k)
        EXPECT_GT (r0.curveGain[(size_t) k], r0.curveGain[(size_t) k - 1]) << k;
    for (int k = 20; k < 128; ++k)
        EXPECT_LT (r0.curveGain[(size_t) k], r0.curveGain[(size_t) k - 1]) << k;
    // Half an octave away the bell of width 1 octave is at half height.
    EXPECT_NEAR (r1.curveGain[45],
                 1.0 - std::exp (-0.5 * std::pow (std::log2 (45 * 46.875 / 1500.0) * 2.3548, 2.0)), 1e-12);

    // Below 10 Hz, bin 0 included, the gain is the curve at 10 Hz.
    t.setCurve (curveOf ({ { 20.0, 2.0, 1.0 } }));
    // The bell's width is a full width at half height, scaled by 2.3548. One octave below 20 Hz
    // this gives 1 + exp(-0.5 · 2.3548²) ≈ 1.0625.
    const double at10 = 1.0 + std::exp (-0.5 * 2.3548 * 2.3548);
    EXPECT_NEAR (HqAccess::resolutions (t)[0]->curveGain[0], at10, 1e-12);
    EXPECT_NEAR (HqAccess::resolutions (t)[2]->curveGain[0], at10, 1e-12);
    // Bin 1 of resolution 0 lies at 11.72 Hz, above 10 Hz, so it takes the curve at its own
    // frequency.
    EXPECT_NEAR (HqAccess::resolutions (t)[0]->curveGain[1],
                 1.0 + std::exp (-0.5 * std::pow (std::log2 (11.71875 / 20) * 2.3548, 2.0)), 1e-12);

    // A second prepare keeps the curve and recomputes its gains for the new bins.
    t.prepare (96000.0, 2);
    EXPECT_NEAR (HqAccess::resolutions (t)[0]->curveGain[0], at10, 1e-12);
    EXPECT_EQ (HqAccess::curve (t).numPoints, 1);
}

// Fills the running state of resolution 1 and the shared analysis state with non-zero values, then
// checks that reset clears them all while the curve gains and bin ranges stay.
TEST (SpectralThinnerSetup, ResetSilencesStateButKeepsTables)
{
    SpectralThinner t;
    t.prepare (48000.0, 2);
    t.setCurve (curveOf ({ { 1500.0, 0.0, 1.0 } }));

    auto& r = *HqAccess::resolutions (t)[1];
    for (auto& ch : r.channels)
    {
        std::fill (ch.inputRing.begin(), ch.inputRing.end(), 1.0);
        std::fill (ch.outputRing.begin(), ch.outputRing.end(), 1.0);
        std::fill (ch.preRing.begin(), ch.preRing.end(), 1.0);
        std::fill (ch.postRing.begin(), ch.postRing.end(), 1.0);
    }
    std::fill (r.reduction.begin(), r.reduction.end(), 5.0);
    std::fill (r.smoothedPower.begin(), r.smoothedPower.end(), 5.0);
    r.idle = false;
    r.ringIndex = 7;
    r.hopCounter = 3;
    r.preIndex = 11;
    r.postIndex = 13;
    HqAccess::harmonicTargets (t).push_back ({ 400.0, 1.0 });
    HqAccess::harmonicity (t) = 0.7;
    HqAccess::bodyRatio (t) = 1.2;
    HqAccess::bandDeficit (t)[3] = 9.0;
    // The capacity is recorded so the test can check that reset empties the target list without
    // shrinking or reallocating it.
    const size_t capacity = HqAccess::harmonicTargets (t).capacity();

    t.reset();

    EXPECT_TRUE (r.idle);
    EXPECT_EQ (r.ringIndex + r.hopCounter + r.preIndex + r.postIndex, 0);
    for (const auto& ch : r.channels)
        for (const auto* v : { &ch.inputRing, &ch.outputRing, &ch.preRing, &ch.postRing })
            for (double x : *v)
                ASSERT_EQ (x, 0.0);
    for (size_t k = 0; k < r.reduction.size(); ++k)
    {
        ASSERT_EQ (r.reduction[k], 0.0);
        ASSERT_EQ (r.smoothedPower[k], 0.0);
    }
    // The notch gain at 1500 Hz survives reset, so reset does not rebuild the curve gains.
    EXPECT_EQ (r.curveGain[32], 0.0);
    EXPECT_EQ (r.minBin, 38);
    EXPECT_TRUE (HqAccess::harmonicTargets (t).empty());
    EXPECT_EQ (HqAccess::harmonicTargets (t).capacity(), capacity);
    EXPECT_EQ (HqAccess::harmonicity (t), 0.0);
    // The body ratio returns to its neutral value of 1, not to 0.
    EXPECT_EQ (HqAccess::bodyRatio (t), 1.0);
    EXPECT_EQ (HqAccess::bandDeficit (t)[3], 0.0);
}

TEST (SpectralThinnerSetup, HarmonicAnalysisTables)
{
    SpectralThinner t;
    t.prepare (48000.0, 2);

    // 236 pitch candidates start at 40 Hz and step by 1/48 octave, ending near 1190.84 Hz.
    ASSERT_EQ (HqAccess::pitchCandidates (t).size(), 236u);
    EXPECT_EQ (HqAccess::pitchCandidates (t).front(), 40.0);
    EXPECT_NEAR (HqAccess::pitchCandidates (t).back(), 40.0 * std::pow (2.0, 235.0 / 48.0), 1e-9);
    EXPECT_NEAR (HqAccess::pitchCandidates (t).back(), 1190.84, 0.01);
    // Prepare reserves room for at least 768 targets, and the list starts empty.
    EXPECT_GE (HqAccess::harmonicTargets (t).capacity(), 768u);
    EXPECT_TRUE (HqAccess::harmonicTargets (t).empty());
    // The harmonic search buffers are sized to resolution 0's 2049 bins.
    EXPECT_EQ (HqAccess::whitenedSpectrum (t).size(), 2049u);
    EXPECT_EQ (HqAccess::searchSpectrum (t).size(), 2049u);
    EXPECT_EQ (HqAccess::claimedBins (t).size(), 2049u);

    // Band edges a sixth of an octave either side of 50 * 2^(b/3) Hz, in bins of 11.71875 Hz.
    const struct
    {
        int band, start, end;
    } bands48[] = { { 0, 4, 4 }, { 1, 5, 6 }, { 9, 31, 38 }, { 25, 1227, 1544 }, { 26, 1545, 1946 } };
    for (const auto& b : bands48)
    {
        EXPECT_EQ (HqAccess::bandStart (t)[b.band], b.start) << b.band;
        EXPECT_EQ (HqAccess::bandEnd (t)[b.band], b.end) << b.band;
    }
    for (int b = 0; b < SpectralThinner::numBands; ++b)
    {
        // The tilt is b - 3 log2(20) for every band, about b - 12.97.
        EXPECT_NEAR (HqAccess::bandTilt (t)[b], b - 3.0 * std::log2 (20.0),
                     1e-9); // 3 log2(50 * 2^(b/3) / 1000)
        EXPECT_TRUE (HqAccess::bandActive (t)[b]);
        EXPECT_LE (HqAccess::bandStart (t)[b], HqAccess::bandEnd (t)[b]);
        EXPECT_EQ (HqAccess::bandDeficit (t)[b], 0.0);
    }

    SpectralThinner t44;
    t44.prepare (44100.0, 1);
    EXPECT_EQ (HqAccess::bandStart (t44)[26], 1682);
    EXPECT_EQ (HqAccess::bandEnd (t44)[26], 2047);
    // The band-0 range at 44.1 kHz is the single bin 5: start and end both come to 5.
    EXPECT_EQ (HqAccess::bandStart (t44)[0], 5); // 44.5 Hz / 10.77 Hz, rounded up
    EXPECT_EQ (HqAccess::bandEnd (t44)[0], 5);

    SpectralThinner t32;
    t32.prepare (32000.0, 1);
    // At 32 kHz the Nyquist frequency is 16000 Hz. Band 24 (12800 Hz) stays active, while bands 25
    // and 26, centred above 16000 Hz, are inactive.
    EXPECT_TRUE (HqAccess::bandActive (t32)[24]);
    EXPECT_FALSE (HqAccess::bandActive (t32)[25]);
    EXPECT_FALSE (HqAccess::bandActive (t32)[26]);
    EXPECT_EQ (HqAccess::bandEnd (t32)[26], 2047); // clamped to the last analysed bin
    // The start is clamped as well as the end, so start ≤ end still holds for a band lying wholly
    // above Nyquist.
    EXPECT_EQ (HqAccess::bandStart (t32)[26], 2047);
}
