#include "engine/SpectralThinner.h"
#include "support/EngineTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using HqAccess = SpectralThinnerTestAccess;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Sets resolution 0's smoothed power and the matching levels, as a frame would leave them. */
void setPower (SpectralThinner& t, const std::vector<double>& power)
{
    auto& r = *HqAccess::resolutions (t)[0];
    r.smoothedPower = power;
    for (size_t k = 0; k < power.size(); ++k)
        r.level[k] = 10.0 * std::log10 (power[k] + 1e-30);
}

/** Runs a signal through the thinner (amount on, so resolution 0 analyses every frame). */
void run (SpectralThinner& t, const std::vector<std::vector<double>>& signal, double amount = 0.6)
{
    const int numChannels = (int) signal.size();
    const int total = (int) signal[0].size();
    std::vector<std::vector<double>> out ((size_t) numChannels, std::vector<double> (32));
    const auto params = ThinningParams::make (amount, 0.0, false);

    for (int pos = 0; pos < total; pos += 32)
    {
        const int n = std::min (32, total - pos);
        std::vector<const double*> in;
        std::vector<double*> o;
        for (int c = 0; c < numChannels; ++c)
        {
            in.push_back (signal[(size_t) c].data() + pos);
            o.push_back (out[(size_t) c].data());
        }
        t.process (in.data(), o.data(), n, params);
    }
}

std::vector<double> harmonicTone (double f0, int numHarmonics, int numSamples, double rate)
{
    std::vector<double> x ((size_t) numSamples, 0.0);
    for (int k = 1; k <= numHarmonics && k * f0 < 0.5 * rate; ++k)
        for (int i = 0; i < numSamples; ++i)
            x[(size_t) i] += (0.3 / k) * std::sin (2.0 * pi * k * f0 * i / rate + 0.7 * k);
    return x;
}
} // namespace

TEST (SpectralThinnerHarmonics, SteadyToneAt200HzGivesItsHarmonicsAsTargets)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        SpectralThinner t;
        t.prepare (rate, 1);
        run (t, { harmonicTone (200.0, 40, 20 * 1024, rate) });

        // A clean harmonic series holds nearly all its energy in the peaks: harmonicity close to 1.
        EXPECT_GT (HqAccess::harmonicity (t), 0.9);
        ASSERT_GE (HqAccess::harmonicTargets (t).size(), 59u);

        // The first pitch's targets come first, harmonics 2 up to the limit of 12000 Hz: 2..60, or 2..59
        // when the fundamental comes out a hair above 200 Hz.
        ASSERT_GE (HqAccess::harmonicTargets (t).size(), 58u);
        for (const auto& target : HqAccess::harmonicTargets (t))
            EXPECT_LE (target.frequency, 12000.0);

        // Measured harmonics (up to 8 kHz): the lower ones are resolved cleanly.
        const auto& targets = HqAccess::harmonicTargets (t);
        for (int k = 2; k <= 30; ++k)
            EXPECT_NEAR (targets[(size_t) k - 2].frequency, 200.0 * k, 1.0 + 0.001 * 200.0 * k) << k;

        // Above the search range the targets follow k f0, with f0 from the measured harmonics.
        const double f0 = HqAccess::harmonicTargets (t)[56].frequency / 58.0;
        EXPECT_NEAR (f0, 200.0, 1.0);
        EXPECT_NEAR (HqAccess::harmonicTargets (t)[46].frequency, 48.0 * f0, 1e-9);
        EXPECT_GT (HqAccess::harmonicTargets (t)[57].frequency, 11700.0);

        // Strengths rise as ((k - 1)/5)^0.7 up to harmonic 6, then stay at the harmonicity.
        const double rising[] = { 0.324131, 0.526553, 0.699368, 0.855388, 1.0, 1.0, 1.0 };
        for (int k = 2; k <= 8; ++k)
            EXPECT_NEAR (targets[(size_t) k - 2].strength, rising[k - 2] * HqAccess::harmonicity (t), 1e-6)
                << k;
    }
}

TEST (SpectralThinnerHarmonics, SecondPitchNeedsNearlyHalfTheFirstScore)
{
    const double rate = 48000.0;
    const int n = 16 * 1024;

    auto hasTargetNear = [] (const SpectralThinner& t, double hz)
    {
        for (const auto& target : HqAccess::harmonicTargets (t))
            if (std::abs (target.frequency - hz) < 3.0)
                return true;
        return false;
    };

    for (double secondGain : { 1.0, 0.01 })
    {
        SCOPED_TRACE (secondGain);
        auto x = harmonicTone (200.0, 20, n, rate);
        const auto y = harmonicTone (330.0, 20, n, rate);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += secondGain * y[i];

        SpectralThinner t;
        t.prepare (rate, 1);
        run (t, { x });

        EXPECT_TRUE (hasTargetNear (t, 400.0));
        // At -40 dB the whitened scores of 330 Hz stay far below 0.45 of the first pitch's.
        EXPECT_EQ (hasTargetNear (t, 660.0), secondGain == 1.0);
        EXPECT_LE (HqAccess::harmonicTargets (t).size(), 3u * 199u);
    }
}

TEST (SpectralThinnerHarmonics, SilenceHalvesHarmonicityAndPullsBodyRatioDown)
{
    SpectralThinner t;
    t.prepare (48000.0, 2);
    HqAccess::harmonicity (t) = 0.8;
    HqAccess::harmonicTargets (t).push_back ({ 400.0, 1.0 });

    // Four frames of resolution 0 in 4096 samples of digital silence.
    run (t, { std::vector<double> (4096, 0.0), std::vector<double> (4096, 0.0) });

    EXPECT_DOUBLE_EQ (HqAccess::harmonicity (t), 0.8 / 16.0);
    EXPECT_NEAR (HqAccess::bodyRatio (t), 0.7 + 0.3 * std::pow (0.7, 4.0), 1e-12);
    EXPECT_TRUE (HqAccess::harmonicTargets (t).empty());
}

TEST (SpectralThinnerHarmonics, BodyRatioFollowsEnergyBetween120And600Hz)
{
    const struct
    {
        int bin; // at 48 kHz the body range is bins 10..51
        double bodyShare;
        double target;
    } cases[] = { { 30, 1.0, 1.3 }, { 200, 0.0, 0.7 }, { 51, 1.0, 1.3 }, { 52, 0.0, 0.7 }, { 10, 1.0, 1.3 } };

    for (const auto& c : cases)
    {
        SpectralThinner t;
        t.prepare (48000.0, 1);
        std::vector<double> power (2049, 0.0);
        power[(size_t) c.bin] = 1.0;
        setPower (t, power);
        HqAccess::findHarmonicTargets (t);
        EXPECT_NEAR (HqAccess::bodyRatio (t), 1.0 + 0.3 * (c.target - 1.0), 1e-12) << c.bin;
    }

    // Half the energy in the body range already gives the top of the range.
    SpectralThinner t;
    t.prepare (48000.0, 1);
    std::vector<double> power (2049, 0.0);
    power[30] = 1.0;
    power[300] = 1.0;
    setPower (t, power);
    HqAccess::findHarmonicTargets (t);
    EXPECT_NEAR (HqAccess::bodyRatio (t), 1.09, 1e-12);
}

TEST (SpectralThinnerHarmonics, HarmonicityFollowsTheClaimedEnergyShare)
{
    // Single-bin peaks every 21 bins (246.09375 Hz at 48 kHz) on a flat floor q over the search range 2..682.
    // The 32 harmonics up to bin 680 claim their peak and the two floor bins beside it, so with peak power
    // P the claimed share is 32 (P + 2q) / (32 P + 649 q); solving for P sets the share r.
    const double f0 = 21 * 11.71875;
    const struct
    {
        double share;
        double harmonicityAfterOne;
        bool listed;
    } cases[] = {
        { 0.3, 0.0, false }, { 0.34, 0.5 * 0.028, false }, // x = 0.1: smooth step 0.028, below 0.02 after one frame
        { 0.5, 0.25, true }, { 0.7, 0.5, true },           { 0.85, 0.5, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.share);
        const double q = 1.0;
        const double p = q * (649.0 * c.share - 64.0) / (32.0 * (1.0 - c.share));
        std::vector<double> power (2049, 0.0);
        for (int k = 2; k <= 682; ++k)
            power[(size_t) k] = k % 21 == 0 ? p : q;

        SpectralThinner t;
        t.prepare (48000.0, 1);
        setPower (t, power);
        HqAccess::findHarmonicTargets (t);

        const double x = std::clamp ((c.share - 0.3) / 0.4, 0.0, 1.0);
        EXPECT_NEAR (HqAccess::harmonicity (t), 0.5 * x * x * (3.0 - 2.0 * x), 1e-9);
        EXPECT_NEAR (HqAccess::harmonicity (t), c.harmonicityAfterOne, 1e-3);
        EXPECT_EQ (!HqAccess::harmonicTargets (t).empty(), c.listed);

        if (c.listed)
        {
            // Measured harmonics sit exactly on their peak bins; beyond bin 680 they follow k f0, up to 12 kHz.
            ASSERT_GE (HqAccess::harmonicTargets (t).size(), 47u);
            EXPECT_DOUBLE_EQ (HqAccess::harmonicTargets (t)[0].frequency, 2 * f0);
            EXPECT_DOUBLE_EQ (HqAccess::harmonicTargets (t)[30].frequency, 32 * f0);
            EXPECT_NEAR (HqAccess::harmonicTargets (t)[46].frequency, 48 * f0, 1e-9);
            EXPECT_NEAR (HqAccess::harmonicTargets (t)[4].strength, HqAccess::harmonicity (t), 1e-12);
            EXPECT_NEAR (HqAccess::harmonicTargets (t)[0].strength,
                         std::pow (0.2, 0.7) * HqAccess::harmonicity (t), 1e-12);
        }
    }
}

TEST (SpectralThinnerHarmonics, SilentSpectrumFindsNothing)
{
    SpectralThinner t;
    t.prepare (48000.0, 1);
    // Just below the silence threshold (4096e-5)^2 in total.
    std::vector<double> power (2049, 0.0);
    power[100] = 0.99 * std::pow (4096e-5, 2.0);
    setPower (t, power);
    HqAccess::harmonicity (t) = 0.5;
    HqAccess::findHarmonicTargets (t);
    EXPECT_DOUBLE_EQ (HqAccess::harmonicity (t), 0.25);
    EXPECT_TRUE (HqAccess::harmonicTargets (t).empty());
}

namespace
{
/** Puts each band's whole power into its first bin so that its tilted level is the given one. */
void setBandLevels (SpectralThinner& t, const double (&levels)[SpectralThinner::numBands], int binsOfSpectrum)
{
    std::vector<double> power ((size_t) binsOfSpectrum, 0.0);
    for (int b = 0; b < SpectralThinner::numBands; ++b)
        power[(size_t) HqAccess::bandStart (t)[b]] +=
            std::pow (10.0, (levels[b] - HqAccess::bandTilt (t)[b]) / 10.0);
    setPower (t, power);
}
} // namespace

TEST (SpectralThinnerHarmonics, BandDeficitNeighbourRule)
{
    const struct
    {
        const char* what;
        double levelOf10, levelOf14, others;
        double deficitOf10, deficitOf9;
    } cases[] = {
        { "10 dB below both neighbours", -10, 0, 0, 0.35 * 7, 0.0 },
        { "exactly 3 dB below", -3, 0, 0, 0.0, 0.0 },
        { "3.5 dB below", -3.5, 0, 0, 0.35 * 0.5, 0.0 },
        { "40 dB below caps at 24", -40, 0, 0, 0.35 * 24, 0.0 },
        { "61 dB below the loudest band", -61, 0, 0, 0.0, 0.0 },
        // Band 9 at -100 dB lies more than 60 dB below the loudest band and gets nothing.
        { "a neighbour four bands away counts 4.5 dB less", -10, 0, -100, 0.35 * (-4.5 + 10 - 3), 0.0 },
        { "6 dB above its neighbours", 6, 0, 0, 0.0, 0.35 * 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SpectralThinner t;
        t.prepare (48000.0, 1);
        double levels[SpectralThinner::numBands];
        for (double& l : levels)
            l = c.others;
        levels[10] = c.levelOf10;
        levels[14] = c.levelOf14;
        setBandLevels (t, levels, 2049);

        HqAccess::updateBandDeficits (t);
        EXPECT_NEAR (HqAccess::bandDeficit (t)[10], c.deficitOf10, 1e-4);
        EXPECT_NEAR (HqAccess::bandDeficit (t)[9], c.deficitOf9, 1e-4);

        // One more frame moves another 0.35 of the way.
        HqAccess::updateBandDeficits (t);
        EXPECT_NEAR (HqAccess::bandDeficit (t)[10], c.deficitOf10 / 0.35 * (1.0 - 0.65 * 0.65), 1e-4);
    }
}

TEST (SpectralThinnerHarmonics, InactiveBandsAreNoNeighboursButGetADeficit)
{
    // At 32 kHz bands 25 (16127 Hz) and 26 (20319 Hz) lie above half the sample rate.
    SpectralThinner t;
    t.prepare (32000.0, 1);
    ASSERT_FALSE (HqAccess::bandActive (t)[25]);
    ASSERT_FALSE (HqAccess::bandActive (t)[26]);

    double levels[SpectralThinner::numBands];
    for (double& l : levels)
        l = 0.0;
    levels[24] = -10.0;
    levels[25] = 30.0; // would be the loudest band and band 24's strongest neighbour if it counted
    levels[26] = -20.0;
    setBandLevels (t, levels, 2049);

    HqAccess::updateBandDeficits (t);
    EXPECT_NEAR (HqAccess::bandDeficit (t)[24], 0.35 * 7.0, 1e-3);
    EXPECT_NEAR (HqAccess::bandDeficit (t)[23], 0.0, 1e-9);
    EXPECT_NEAR (HqAccess::bandDeficit (t)[25], 0.0, 1e-9);
    // Band 26's strongest active neighbour is band 23 at 0 dB, three bands away: it counts at -3 dB.
    EXPECT_NEAR (HqAccess::bandDeficit (t)[26], 0.35 * (-3.0 + 20.0 - 3.0), 1e-3);
}

namespace
{
/** The spread and cap of the reductions into a mask, from their definitions. */
double expectedMask (const SpectralThinner::Resolution& r, const std::vector<double>& reduction, int k,
                     double cap)
{
    const double spread = 0.25 * reduction[(size_t) std::max (r.minBin, k - 1)] +
                          0.5 * reduction[(size_t) k] + 0.25 * reduction[(size_t) std::min (r.maxBin, k + 1)];
    const double g = std::min (cap, spread);
    return g > 1e-6 ? (1.0 - std::pow (10.0, -g / 20.0)) * r.crossoverWeight[(size_t) k] : 0.0;
}
} // namespace

TEST (SpectralThinnerFrame, ReductionLawOnSilenceFromDeficitHarmonicsAndBody)
{
    // On silence the masking term and the onsets are 0, so a frame's reduction is the deficit, harmonic and
    // body terms alone, set here by hand.
    for (bool character : { false, true })
    {
        SCOPED_TRACE (character);
        const double maxReduction = character ? 60.0 : 30.0;
        const double deficitSlope = character ? 1.2 : 0.5, deficitCap = character ? 30.0 : 12.0;
        const double harmonicsDb = character ? 30.0 : 12.0, bodyDb = character ? 24.0 : 12.0;

        SpectralThinner t;
        t.prepare (48000.0, 2);
        ThinningCurve curve;
        curve.numPoints = 1;
        curve.points[0] = { 4000.0, 1.6, 2.0 };
        t.setCurve (curve);

        for (int b = 0; b < SpectralThinner::numBands; ++b)
            HqAccess::bandDeficit (t)[b] = b * b / 30.0;
        HqAccess::bodyRatio (t) = 1.1;
        const double targetHz = 60 * 46.875; // exactly on bin 60 of resolution 1
        HqAccess::harmonicTargets (t).push_back ({ targetHz + 0.4 * 46.875, 0.8 });
        HqAccess::harmonicTargets (t).push_back (
            { (241 + 3.5) * 46.875, 1.0 }); // beyond maxBin + 3: marks nothing

        const auto params = ThinningParams::make (0.7, 0.4, character);
        HqAccess::processFrame (t, 1, params);

        const auto& r = *HqAccess::resolutions (t)[1];
        std::vector<double> expected (r.reduction.size(), 0.0);
        for (int k = r.minBin; k <= r.maxBin; ++k)
        {
            const double f = k * 46.875;
            const double c = curve.valueAt (f) * params.amountWeight;

            const double bandPos = 3.0 * std::log2 (f / 50.0);
            const int j = (int) bandPos;
            const auto& deficits = HqAccess::bandDeficit (t);
            const double d = deficits[j] + (deficits[j + 1] - deficits[j]) * (bandPos - j);
            const double deficit = std::min (deficitCap, deficitSlope * d);

            const double x = (k - 60.4) / 1.75;
            const double bell = std::abs (x) <= 1.0 ? 0.8 * (1 - x * x) * (1 - x * x) : 0.0;
            const double harmonics = harmonicsDb * params.harmonicsWeight * bell;

            const double sigma = 2.4 / 2.3548;
            const double body = bodyDb * params.bodyWeight * 1.1 *
                                std::exp (-0.5 * std::pow (std::log2 (f / 260.0) / sigma, 2.0));

            const double target = std::min (c * maxReduction, c * (deficit + harmonics + body));
            expected[(size_t) k] = target * r.attackCoef; // rising from 0
            ASSERT_NEAR (r.reduction[(size_t) k], expected[(size_t) k], 1e-9) << k;
        }
        EXPECT_GT (r.reduction[60], r.reduction[57]);

        for (int k = r.minBin; k <= r.maxBin; ++k)
        {
            const double cap = params.amountWeight * maxReduction * curve.valueAt (k * 46.875);
            ASSERT_NEAR (r.mask[(size_t) k], expectedMask (r, expected, k, cap), 1e-12) << k;
        }

        // The next frame, with the targets gone and no deficits, releases towards the body term alone.
        HqAccess::harmonicTargets (t).clear();
        std::fill (std::begin (HqAccess::bandDeficit (t)), std::end (HqAccess::bandDeficit (t)), 0.0);
        HqAccess::processFrame (t, 1, params);
        for (int k : { 59, 60, 61 })
        {
            const double f = k * 46.875;
            const double c = curve.valueAt (f) * params.amountWeight;
            const double sigma = 2.4 / 2.3548;
            const double body = bodyDb * params.bodyWeight * 1.1 *
                                std::exp (-0.5 * std::pow (std::log2 (f / 260.0) / sigma, 2.0));
            const double target = std::min (c * maxReduction, c * body);
            const double before = expected[(size_t) k];
            ASSERT_LT (target, before);
            EXPECT_NEAR (r.reduction[(size_t) k], before + (target - before) * r.releaseCoef, 1e-9) << k;
        }
    }
}

TEST (SpectralThinnerFrame, WindowedMaximaAndMeansMatchDirectScans)
{
    // Sliding maximum (index queue) and local means (running sums) against direct scans of each window,
    // over frames of changing noise and both half-width tables.
    for (bool character : { false, true })
    {
        SpectralThinner t;
        t.prepare (48000.0, 1);
        const auto params = ThinningParams::make (0.5, 0.5, character);
        std::mt19937 rng (5);
        std::uniform_real_distribution<double> d (-1.0, 1.0);

        for (int frameNo = 0; frameNo < 7; ++frameNo)
        {
            for (auto& res : HqAccess::resolutions (t))
            {
                // Quiet noise with one burst 40 dB louder: onsets to hold, then to decay.
                for (auto& v : res->channels[0].inputRing)
                    v = (frameNo == 5 ? 1.0 : 0.01) * d (rng);
            }
            for (int m = 0; m < 3; ++m)
            {
                auto& r = *HqAccess::resolutions (t)[(size_t) m];
                const std::vector<double> heldBefore = r.heldTransient;
                HqAccess::processFrame (t, m, params);
                const auto& hw = character ? r.halfWidthCharacter : r.halfWidthClean;

                // The maxima that the mask range's windows read: up to the window of its top bin.
                const int readTop = std::min (r.endBin, r.maxBin + hw[(size_t) r.maxBin]);
                ASSERT_GE (readTop, r.maxBin);
                for (int k = r.startBin; k <= readTop; ++k)
                {
                    const int lo = std::max (r.startBin, k - hw[(size_t) k]);
                    const int hi = std::min (r.endBin, k + hw[(size_t) k]);
                    double mx = -1e300;
                    for (int i = lo; i <= hi; ++i)
                        mx = std::max (mx, r.level[(size_t) i]);
                    ASSERT_EQ (r.slidingMax[(size_t) k], mx) << m << " " << k;

                    if (k < r.minBin || k > r.maxBin)
                        continue;
                    double sumMax = 0.0, sumOnset = 0.0;
                    for (int i = lo; i <= hi; ++i)
                    {
                        sumMax += r.slidingMax[(size_t) i];
                        sumOnset += r.transient[(size_t) i];
                    }
                    ASSERT_NEAR (r.localMean[(size_t) k], sumMax / (hi - lo + 1), 1e-9) << m << " " << k;
                    ASSERT_NEAR (r.heldTransient[(size_t) k],
                                 std::max (heldBefore[(size_t) k] * r.holdDecay, sumOnset / (hi - lo + 1)),
                                 1e-12);
                }
            }
        }

        // The bursts did register as onsets somewhere.
        double held = 0.0;
        for (double h : HqAccess::resolutions (t)[2]->heldTransient)
            held = std::max (held, h);
        EXPECT_GT (held, 0.5);
    }
}

TEST (SpectralThinnerFrame, SmoothedPowerBelowFloorBecomesZero)
{
    SpectralThinner t;
    t.prepare (48000.0, 1);
    auto& r = *HqAccess::resolutions (t)[1];
    r.idle = false; // keep the smoothed power of earlier frames
    const double keep = 1.0 - r.powerCoef;
    r.smoothedPower[50] = 1.05e-30; // decays below 1e-30 on silence
    r.smoothedPower[51] = 1.2e-30 / keep;

    HqAccess::processFrame (t, 1, ThinningParams::make (0.5, 0.5, false));
    EXPECT_EQ (r.smoothedPower[50], 0.0);
    EXPECT_NEAR (r.smoothedPower[51], 1.2e-30, 1e-42);
    EXPECT_NEAR (r.level[50], -300.0, 1e-4);
    EXPECT_NEAR (r.level[51], 10.0 * std::log10 (2.2e-30), 1e-4);
    EXPECT_EQ (r.transient[50], 0.0);
}
