#include "engine/LiveThinner.h"

#include "support/AllocationCounter.h"
#include "support/EngineTestAccess.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using LiveAccess = LiveThinnerTestAccess;

namespace
{
constexpr double pi = 3.14159265358979323846;

using Signal = std::function<double (int channel, int index)>;
using Block = std::vector<std::vector<double>>;

ThinningParams weights (double amountWeight, double harmonicsWeight, double bodyWeight,
                        bool character = false)
{
    ThinningParams p;
    p.amountWeight = amountWeight;
    p.harmonicsWeight = harmonicsWeight;
    p.bodyWeight = bodyWeight;
    p.character = character;
    return p;
}

/** Runs n samples of a signal through the thinner in calls of the given sizes (repeated as needed), starting
    at sample index first, and returns the removed signal and the input per channel. */
struct Outcome
{
    Block input, removed;
};

Outcome run (LiveThinner& thinner, const Signal& signal, int first, int n, const ThinningParams& params,
             std::vector<int> calls = { 32 })
{
    const int channels = LiveAccess::numChannels (thinner);
    Outcome r { Block ((size_t) channels, std::vector<double> ((size_t) n)),
                Block ((size_t) channels, std::vector<double> ((size_t) n)) };
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            r.input[(size_t) c][(size_t) i] = signal (c, first + i);

    std::vector<const double*> in ((size_t) channels);
    std::vector<double*> out ((size_t) channels);
    int pos = 0;
    for (size_t call = 0; pos < n; ++call)
    {
        const int size = std::min (calls[call % calls.size()], n - pos);
        for (int c = 0; c < channels; ++c)
        {
            in[(size_t) c] = r.input[(size_t) c].data() + pos;
            out[(size_t) c] = r.removed[(size_t) c].data() + pos;
        }
        thinner.process (in.data(), out.data(), size, params);
        pos += size;
    }
    return r;
}

Signal noise (unsigned seed, double level)
{
    auto table = std::make_shared<std::vector<double>>();
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-level, level);
    table->resize (1 << 18);
    for (auto& v : *table)
        v = d (rng);
    return [table] (int c, int i) { return (*table)[(size_t) ((i + 7919 * c) & ((1 << 18) - 1))]; };
}

Signal sine (double f, double fs, double level)
{
    return [=] (int, int i) { return level * std::sin (2.0 * pi * f * i / fs); };
}

/** Harmonics 1 .. 9 of f0 at equal level, with fixed phases. */
Signal harmonicTone (double f0, double fs, double level)
{
    return [=] (int, int i)
    {
        double v = 0.0;
        for (int h = 1; h <= 9; ++h)
            v += level * std::sin (2.0 * pi * h * f0 * i / fs + 0.9 * h);
        return v;
    };
}

Signal sum (Signal a, Signal b)
{
    return [=] (int c, int i) { return a (c, i) + b (c, i); };
}

/** Magnitude of the component at f over whole periods of a signal (a directly summed DFT bin). */
double magnitudeAt (const std::vector<double>& x, int start, int length, double f, double fs)
{
    double re = 0.0, im = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        re += x[(size_t) i] * std::cos (2.0 * pi * f * i / fs);
        im += x[(size_t) i] * std::sin (2.0 * pi * f * i / fs);
    }
    return 2.0 * std::sqrt (re * re + im * im) / length;
}

/** Steady-state gain in dB of one bell at f, measured with a sine. */
double bellGainDb (const BellFilter& bell, double fs, double f)
{
    BellFilter::State s;
    const int n = (int) fs;
    std::vector<double> y ((size_t) n);
    for (int i = 0; i < n; ++i)
        y[(size_t) i] = bell.processBell (s, std::sin (2.0 * pi * f * i / fs));
    const int periods = (int) std::floor ((n / 2) * f / fs);
    const int length = (int) std::lround (periods * fs / f);
    return 20.0 * std::log10 (magnitudeAt (y, n - length, length, f, fs));
}

using pelr::test::curveOf;

double gaussianHalfOctave (double f, double centre)
{
    const double x = 2.0 * std::log2 (f / centre);
    return std::exp (-0.5 * x * x);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Tables and display curve

TEST (LiveThinner, PrepareTunesBandsAndEnvelopes)
{
    LiveThinner t;
    t.prepare (48000.0, 2);
    const double centres[] = {
        60, 108.10, 194.76, 350.88, 632.17, 1138.94, 2051.97, 3696.93, 6660.57, 12000
    };
    const double peakMs[] = { 66.7, 37.0, 25, 25, 25, 25, 25, 25, 25, 25 };
    const double meanSquareMs[] = { 200, 120, 120, 120, 120, 120, 120, 120, 120, 120 };
    for (int b = 0; b < LiveThinner::numBands; ++b)
    {
        EXPECT_NEAR (LiveAccess::bandFreq (t)[(size_t) b], centres[b], 0.006) << b;
        // Time constants back from the per-sample factors.
        EXPECT_NEAR (-1000.0 / (std::log (LiveAccess::peakDecay (t)[(size_t) b]) * 48000.0), peakMs[b], 0.05)
            << b;
        EXPECT_NEAR (-1000.0 / (std::log (1.0 - LiveAccess::meanSquareCoeff (t)[(size_t) b]) * 48000.0),
                     meanSquareMs[b], 0.05)
            << b;
        EXPECT_EQ (LiveAccess::analysisBells (t)[(size_t) b].q, 1.4);
        EXPECT_EQ (LiveAccess::bandBells (t)[(size_t) b].q, 1.1);
    }
    EXPECT_EQ (LiveAccess::bodyBell (t).q, 0.6);
    EXPECT_EQ (LiveAccess::bandBells (t)[3].m1, 0.0);
    EXPECT_EQ (LiveAccess::channels (t).size(), 2u);

    // Band 9 at 12 kHz is held at 0.49 fs at low rates.
    t.prepare (22050.0, 1);
    EXPECT_NEAR (LiveAccess::bandBells (t)[9].g, std::tan (0.49 * pi), 1e-9);
    EXPECT_EQ (LiveAccess::channels (t).size(), 1u);
}

TEST (LiveThinner, EmptyCurveGivesUnitBandGainsAndDisplay)
{
    LiveThinner t;
    t.prepare (44100.0, 2);
    for (double g : LiveAccess::bandGain (t))
        EXPECT_NEAR (g, 1.0, 1e-12);

    float display[DisplayCurve::size];
    t.getDisplayCurve (display);
    for (float v : display)
        EXPECT_NEAR (v, 1.0f, 1e-6f);
}

TEST (LiveThinner, BandGainsAreGaussianMeansOfTheCurve)
{
    const auto curve = curveOf ({ { 300.0, 0.0, 0.5 }, { 4000.0, 2.0, 2.0 }, { 15000.0, 0.2, 1.0 } });
    LiveThinner t;
    t.prepare (48000.0, 2);
    t.setCurve (curve);

    // The curve on 96 points from 20 Hz to 20 kHz, each band a mean weighted by a half-octave Gaussian.
    double bandGain[LiveThinner::numBands];
    for (int b = 0; b < LiveThinner::numBands; ++b)
    {
        const double centre = 60.0 * std::pow (200.0, b / 9.0);
        double num = 0.0, den = 0.0;
        for (int i = 0; i < 96; ++i)
        {
            const double f = 20.0 * std::pow (1000.0, i / 95.0);
            num += gaussianHalfOctave (f, centre) * curve.valueAt (f);
            den += gaussianHalfOctave (f, centre);
        }
        bandGain[b] = num / den;
        EXPECT_NEAR (LiveAccess::bandGain (t)[(size_t) b], bandGain[b], 1e-12) << b;
    }
    EXPECT_LT (LiveAccess::bandGain (t)[3], 0.7); // the cut at 300 Hz
    EXPECT_GT (LiveAccess::bandGain (t)[7], 1.4); // the boost at 4 kHz

    float display[DisplayCurve::size];
    t.getDisplayCurve (display);
    for (int k = 0; k < DisplayCurve::size; k += 17)
    {
        const double f = 20.0 * std::pow (1000.0, k / 255.0);
        double num = 0.0, den = 0.0;
        for (int b = 0; b < LiveThinner::numBands; ++b)
        {
            const double w = gaussianHalfOctave (f, 60.0 * std::pow (200.0, b / 9.0));
            num += w * bandGain[b];
            den += w;
        }
        EXPECT_NEAR (display[k], (float) std::clamp (num / den, 0.0, 2.0), 1e-6f) << k;
    }
}

TEST (LiveThinner, DisplayCurveDoesNotDependOnTheRate)
{
    const auto curve = curveOf ({ { 120.0, 1.8, 0.7 }, { 2500.0, 0.0, 3.0 } });
    LiveThinner a, b;
    a.prepare (44100.0, 2);
    b.prepare (96000.0, 1);
    a.setCurve (curve);
    b.setCurve (curve);

    float da[DisplayCurve::size], db[DisplayCurve::size];
    a.getDisplayCurve (da);
    b.getDisplayCurve (db);
    for (int k = 0; k < DisplayCurve::size; ++k)
        EXPECT_EQ (da[k], db[k]) << k;

    // A curve set before prepare is kept and rebuilt there.
    LiveThinner c;
    c.setCurve (curve);
    c.prepare (48000.0, 2);
    float dc[DisplayCurve::size];
    c.getDisplayCurve (dc);
    for (int k = 0; k < DisplayCurve::size; ++k)
        EXPECT_EQ (dc[k], da[k]) << k;
}

// ---------------------------------------------------------------------------------------------------------
// Control law

TEST (LiveThinner, SteadySineInOneBandGetsTheLowCrestCut)
{
    struct Case
    {
        bool character;
        double amountWeight, expectedDb;
    };
    // A sine's crest factor is about 3 dB, so its band takes the whole low-crest term, scaled by the Amount
    // weight; its neighbours lie more than 3 dB below it, so it has no masking cut.
    const Case cases[] = {
        { false, 1.0, 5.0 }, { true, 1.0, 12.0 }, { false, 0.5, 2.5 }, { true, 0.25, 3.0 }
    };

    for (const auto& c : cases)
    {
        LiveThinner t;
        t.prepare (48000.0, 2);
        run (t, sine (1138.94, 48000.0, 0.5), 0, 48000, weights (c.amountWeight, 1.0, 1.0, c.character));
        EXPECT_NEAR (LiveAccess::bandReduction (t)[5], c.expectedDb, 1e-6)
            << c.character << " " << c.amountWeight;
    }
}

TEST (LiveThinner, OneTickMovesEachBandTowardsItsMaskingAndCrestTarget)
{
    // Envelopes are set by hand and one control tick is run from zero cuts, so each band moves by the attack
    // coefficient towards a target worked out here from the band levels (with the +3 dB per octave tilt about
    // 1 kHz taken out) and crest factors. The other bands are silent.
    struct Neighbour
    {
        int band;
        double levelDb;
    };
    struct Case
    {
        const char* name;
        bool character;
        double amountWeight;
        double levelDb, crestDb;
        std::vector<Neighbour> neighbours;
        double targetDb;
    };
    // Clean: slope 0.7, cap 14, low crest 5, relief 0.85. Character: 1.6, 32, 12, 0.6.
    const Case cases[] = {
        { "adjacent 10 dB louder, crest 14",
          false,
          1.0,
          -40.0,
          14.0,
          { { 6, -30.0 } },
          (1.0 - 0.25 * 0.85) * 0.7 * 7.0 },
        { "two bands away counts 3 dB less",
          false,
          1.0,
          -40.0,
          14.0,
          { { 7, -30.0 } },
          (1.0 - 0.25 * 0.85) * 0.7 * 4.0 },
        { "the stronger of two neighbours",
          false,
          1.0,
          -40.0,
          14.0,
          { { 4, -30.0 }, { 3, -25.0 } },
          (1.0 - 0.25 * 0.85) * 0.7 * 9.0 },
        { "exactly 3 dB under: no masking", false, 1.0, -40.0, 10.0, { { 6, -37.0 } }, 0.5 * 5.0 },
        { "three bands away is no neighbour", false, 1.0, -40.0, 14.0, { { 8, -10.0 } }, 0.0 },
        { "masking capped, crest relief in full", false, 1.0, -40.0, 24.0, { { 6, -10.0 } }, 0.15 * 14.0 },
        { "character, low crest plus masking", true, 1.0, -40.0, 6.0, { { 4, -20.0 } }, 12.0 + 1.6 * 17.0 },
        { "character, half the Amount weight",
          true,
          0.5,
          -40.0,
          16.0,
          { { 4, -20.0 } },
          0.5 * (1.0 - 0.5 * 0.6) * 1.6 * 17.0 },
        { "character, masking capped", true, 1.0, -40.0, 30.0, { { 6, 0.0 } }, 0.4 * 32.0 },
    };

    constexpr double fs = 48000.0;
    constexpr int band = 5;
    const double attack = 1.0 - std::exp (-(16.0 / fs) / 0.015);
    const auto meanSquareFor = [] (int b, double levelDb) {
        return std::pow (10.0,
                         (levelDb - 3.0 * std::log2 (60.0 * std::pow (200.0, b / 9.0) / 1000.0)) / 10.0);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveThinner t;
        t.prepare (fs, 1);
        auto& meanSquare = LiveAccess::meanSquare (t);
        auto& peak = LiveAccess::peak (t);
        meanSquare[band] = meanSquareFor (band, c.levelDb);
        peak[band] = std::sqrt (meanSquare[band]) * std::pow (10.0, c.crestDb / 20.0);
        for (const auto& n : c.neighbours)
        {
            meanSquare[(size_t) n.band] = meanSquareFor (n.band, n.levelDb);
            peak[(size_t) n.band] = std::sqrt (meanSquare[(size_t) n.band]) * std::pow (10.0, 6.0 / 20.0);
        }

        t.updateGains (weights (c.amountWeight, 1.0, 1.0, c.character));
        EXPECT_NEAR (LiveAccess::bandReduction (t)[band], c.targetDb * attack, 1e-6 * attack);
        EXPECT_NEAR (bellGainDb (LiveAccess::bandBells (t)[band], fs, LiveAccess::bandFreq (t)[band]),
                     -0.75 * c.targetDb * attack, 1e-4);
    }
}

TEST (LiveThinner, QuietBandsGetNoTargetAndTheBodyFollowsItsShareOfTheEnergy)
{
    constexpr double fs = 48000.0;
    const double attack = 1.0 - std::exp (-(16.0 / fs) / 0.015);

    // A band at a mean square of 1e-9 gets no cut even under a loud neighbour; just above it, it does.
    for (const auto& [meanSquare, cut] : { std::pair { 1e-9, false }, std::pair { 1.01e-9, true } })
    {
        LiveThinner t;
        t.prepare (fs, 1);
        LiveAccess::meanSquare (t)[5] = meanSquare;
        LiveAccess::meanSquare (t)[6] = 1e-2;
        LiveAccess::peak (t)[5] = std::sqrt (meanSquare) * std::pow (10.0, 16.0 / 20.0);
        LiveAccess::peak (t)[6] = 0.2;
        t.updateGains (weights (1.0, 1.0, 1.0, false));
        if (cut)
            // Capped masking, crest 16 dB.
            EXPECT_NEAR (LiveAccess::bandReduction (t)[5], (1.0 - 0.5 * 0.85) * 14.0 * attack, 1e-5);
        else
            EXPECT_EQ (LiveAccess::bandReduction (t)[5], 0.0);
    }

    // Body target: bodyWeight x bodyDb x ratio, ratio = clamp(1.2 x share of bands 2 and 3 + 0.7, 0.7, 1.3).
    struct BodyCase
    {
        bool character;
        double bodyWeight, shareOfBody, targetDb;
    };
    const BodyCase cases[] = {
        { false, 1.0, 0.0, 12.0 * 0.7 },       { false, 1.0, 0.25, 12.0 * 1.0 },
        { true, 0.5, 0.25, 0.5 * 24.0 * 1.0 }, { true, 1.0, 0.125, 24.0 * 0.85 },
        { true, 1.0, 0.8, 24.0 * 1.3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shareOfBody);
        LiveThinner t;
        t.prepare (fs, 1);
        LiveAccess::meanSquare (t)[2] = LiveAccess::meanSquare (t)[3] = 0.5 * c.shareOfBody * 1e-3;
        LiveAccess::meanSquare (t)[7] = (1.0 - c.shareOfBody) * 1e-3;
        t.updateGains (weights (1.0, 1.0, c.bodyWeight, c.character));
        EXPECT_NEAR (LiveAccess::bodyReduction (t), c.targetDb * attack, 1e-9);
    }
}

TEST (LiveThinner, CutsRiseWithThe15msAndFallWithThe60msCoefficient)
{
    // At 48 kHz one tick spans 16 samples: attack 1 - exp(-(1/3 ms) / 15 ms), release 1 - exp(-(1/3 ms) / 60 ms).
    const double attack = 1.0 - std::exp (-(16.0 / 48000.0) / 0.015);
    const double release = 1.0 - std::exp (-(16.0 / 48000.0) / 0.06);
    EXPECT_NEAR (attack, 0.02198, 1e-5);
    EXPECT_NEAR (release, 0.005540, 1e-6);

    LiveThinner t;
    t.prepare (48000.0, 1);
    const auto tone = sine (1138.94, 48000.0, 0.5);
    run (t, tone, 0, 48000, weights (1.0, 1.0, 1.0, false));
    ASSERT_EQ (LiveAccess::controlCounter (t), 0);
    const double settled = LiveAccess::bandReduction (t)[5];
    ASSERT_NEAR (settled, 5.0, 1e-6);

    // Character raises the band's target to 12 dB: one tick moves it by the attack coefficient.
    run (t, tone, 48000, 16, weights (1.0, 1.0, 1.0, true));
    EXPECT_NEAR (LiveAccess::bandReduction (t)[5], settled + (12.0 - settled) * attack, 1e-6);

    // An Amount weight of 0 sets every target to 0: one tick moves it down by the release coefficient.
    const double before = LiveAccess::bandReduction (t)[5];
    run (t, tone, 48016, 16, weights (0.0, 1.0, 1.0, true));
    EXPECT_NEAR (LiveAccess::bandReduction (t)[5], before * (1.0 - release), 1e-9);
}

TEST (LiveThinner, ZeroAmountReleasesEveryCutAndTheRemovedSignalFadesToZero)
{
    LiveThinner t;
    t.prepare (48000.0, 2);
    const auto signal = sum (noise (1, 0.3), harmonicTone (196.0, 48000.0, 0.1));
    run (t, signal, 0, 24000, weights (1.0, 1.0, 1.0, true));
    const auto& bandReduction = LiveAccess::bandReduction (t);
    const auto& harmonicReduction = LiveAccess::harmonicReduction (t);
    ASSERT_GT (*std::max_element (bandReduction.begin(), bandReduction.end()), 1.0);
    ASSERT_GT (LiveAccess::bodyReduction (t), 1.0);
    ASSERT_GT (*std::max_element (harmonicReduction.begin(), harmonicReduction.end()), 1.0);

    // Cuts only fall, tick by tick.
    const auto off = weights (0.0, 1.0, 1.0, true);
    auto previous = LiveAccess::bandReduction (t);
    double previousBody = LiveAccess::bodyReduction (t);
    for (int tick = 0; tick < 200; ++tick)
    {
        run (t, signal, 24000 + 16 * tick, 16, off);
        for (int b = 0; b < LiveThinner::numBands; ++b)
            EXPECT_LE (LiveAccess::bandReduction (t)[(size_t) b], previous[(size_t) b]);
        EXPECT_LE (LiveAccess::bodyReduction (t), previousBody);
        previous = LiveAccess::bandReduction (t);
        previousBody = LiveAccess::bodyReduction (t);
    }

    // From 60 dB a 60 ms release reaches the 1e-6 dB snap in about a second.
    run (t, signal, 30000, 60000, off);
    for (double r : LiveAccess::bandReduction (t))
        EXPECT_EQ (r, 0.0);
    for (double r : LiveAccess::harmonicReduction (t))
        EXPECT_EQ (r, 0.0);
    EXPECT_EQ (LiveAccess::bodyReduction (t), 0.0);

    const auto last = run (t, signal, 90000, 4800, off);
    for (const auto& channel : last.removed)
        for (double v : channel)
            ASSERT_EQ (v, 0.0);
}

TEST (LiveThinner, TickFallsOnEverySixteenthSampleWhateverTheCallSizes)
{
    const auto signal = sum (noise (2, 0.5), harmonicTone (220.0, 48000.0, 0.05));
    const auto params = weights (1.0, 1.0, 1.0, false);

    const std::vector<std::vector<int>> patterns = { { 100 }, { 1, 7, 92 },  { 1 },
                                                     { 16 },  { 15, 17, 3 }, { 32 } };
    std::vector<Outcome> runs;
    for (const auto& calls : patterns)
    {
        LiveThinner t;
        t.prepare (48000.0, 2);
        runs.push_back (run (t, signal, 0, 4000, params, calls));
        EXPECT_EQ (LiveAccess::controlCounter (t), 4000 % 16);
    }
    for (size_t p = 1; p < runs.size(); ++p)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4000; ++i)
                ASSERT_EQ (runs[p].removed[(size_t) c][(size_t) i], runs[0].removed[(size_t) c][(size_t) i])
                    << "pattern " << p << ", channel " << c << ", sample " << i;

    // The tick on sample 0 finds empty envelopes and sets no cut; the one on sample 16 does.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (runs[1].removed[0][(size_t) i], 0.0) << i;
    EXPECT_NE (runs[1].removed[0][16], 0.0);
}

TEST (LiveThinner, ResetTicksBeforeTheFirstSampleSoOldCutsNeverReachTheOutput)
{
    LiveThinner t;
    t.prepare (48000.0, 2);
    const auto signal = noise (3, 0.5);
    run (t, signal, 0, 10000, weights (1.0, 1.0, 1.0, true));
    ASSERT_NE (LiveAccess::bandBells (t)[5].m1, 0.0);

    t.reset();
    EXPECT_EQ (LiveAccess::controlCounter (t), 0);
    EXPECT_EQ (LiveAccess::pitch (t).frequency, 0.0);
    const auto after = run (t, signal, 10000, 1, weights (1.0, 1.0, 1.0, true));
    EXPECT_EQ (after.removed[0][0], 0.0);
    EXPECT_EQ (after.removed[1][0], 0.0);
}

TEST (LiveThinner, ProcessIsTheSampleBySampleAlgorithm)
{
    // A second instance driven one sample at a time through the steps in their written order: control tick
    // when due, the mono mean into the analysis band-passes and the pitch tracker, then each channel through
    // the 19 bells. However process schedules its work, the results must be the same to the bit.
    constexpr int channels = 3, n = 12000;
    const double fs = 44100.0;
    const auto signal = [tone = harmonicTone (165.0, fs, 0.07), hiss = noise (9, 0.3)] (int c, int i)
    { return tone (c, i) * (1.0 - 0.25 * c) + hiss (c, i) * (i > 6000 ? 0.1 : 1.0); };
    const auto params = weights (0.8, 0.7, 1.0, true);

    LiveThinner t, reference;
    t.prepare (fs, channels);
    reference.prepare (fs, channels);
    const auto actual = run (t, signal, 0, n, params, { 5, 27, 32, 1 });

    auto& peak = LiveAccess::peak (reference);
    auto& meanSquare = LiveAccess::meanSquare (reference);
    auto& pitch = LiveAccess::pitch (reference);
    auto& rawF0 = LiveAccess::rawF0 (reference);

    for (int i = 0; i < n; ++i)
    {
        if (i % 16 == 0)
            reference.updateGains (params);

        double x = 0.0;
        for (int c = 0; c < channels; ++c)
            x += signal (c, i);
        x /= channels;

        for (int b = 0; b < LiveThinner::numBands; ++b)
        {
            const auto& bell = LiveAccess::analysisBells (reference)[(size_t) b];
            const double e =
                bell.processBandPass (LiveAccess::analysisState (reference)[(size_t) b], x) / bell.q;
            peak[(size_t) b] =
                std::max (LiveAccess::peakDecay (reference)[(size_t) b] * peak[(size_t) b], std::abs (e));
            const double ms =
                meanSquare[(size_t) b] +
                (e * e - meanSquare[(size_t) b]) * LiveAccess::meanSquareCoeff (reference)[(size_t) b];
            meanSquare[(size_t) b] = ms < 1e-30 ? 0.0 : ms;
        }

        if (pitch.pushSample (x))
        {
            rawF0 = pitch.frequency;
            LiveAccess::voicing (reference) =
                rawF0 > 0.0 ? std::clamp ((0.3 - pitch.aperiodicity) / 0.2, 0.0, 1.0) : 0.0;
        }

        for (int c = 0; c < channels; ++c)
        {
            const double in = signal (c, i);
            double y = in;
            auto& states = LiveAccess::channels (reference)[(size_t) c].bells;
            for (int b = 0; b < LiveThinner::numBands; ++b)
                y = LiveAccess::bandBells (reference)[(size_t) b].processBell (states[(size_t) b], y);
            y = LiveAccess::bodyBell (reference).processBell (states[LiveThinner::numBands], y);
            for (int j = 0; j < LiveThinner::numHarmonicBells; ++j)
                y = LiveAccess::harmonicBells (reference)[(size_t) j].processBell (
                    states[(size_t) (LiveThinner::numBands + 1 + j)], y);
            ASSERT_EQ (actual.removed[(size_t) c][(size_t) i], in - y) << "channel " << c << ", sample " << i;
        }
    }

    EXPECT_GT (LiveAccess::smoothedF0 (reference), 0.0);
    EXPECT_GT (LiveAccess::harmonicReduction (reference)[0], 0.0);
    EXPECT_EQ (LiveAccess::smoothedF0 (t), LiveAccess::smoothedF0 (reference));
    for (int b = 0; b < LiveThinner::numBands; ++b)
        EXPECT_EQ (LiveAccess::bandReduction (t)[(size_t) b],
                   LiveAccess::bandReduction (reference)[(size_t) b]);
}

TEST (LiveThinner, HarmonicsOnlyThinsTheHarmonicsMoreThanTheFundamental)
{
    // 187.5 Hz has a period of exactly 256 samples at 48 kHz, so the DFT bins of its harmonics are exact.
    constexpr double fs = 48000.0, f0 = 187.5;
    LiveThinner t;
    t.prepare (fs, 1);
    const auto tone = harmonicTone (f0, fs, 0.08);
    run (t, tone, 0, 48000, weights (1.0, 1.0, 0.0, false));
    const auto last = run (t, tone, 48000, 256 * 40, weights (1.0, 1.0, 0.0, false));

    EXPECT_NEAR (LiveAccess::smoothedF0 (t), f0, 0.002 * f0);
    EXPECT_GT (LiveAccess::smoothedVoicing (t), 0.9);
    EXPECT_EQ (LiveAccess::bodyReduction (t), 0.0);
    for (int j = 0; j < LiveThinner::numHarmonicBells; ++j)
        EXPECT_GT (LiveAccess::harmonicReduction (t)[(size_t) j], 1.0) << j;

    auto lossDb = [&] (int h)
    {
        std::vector<double> output (last.input[0].size());
        for (size_t i = 0; i < output.size(); ++i)
            output[i] = last.input[0][i] - last.removed[0][i];
        const int n = (int) output.size();
        return 20.0 * std::log10 (magnitudeAt (last.input[0], 0, n, h * f0, fs) /
                                  magnitudeAt (output, 0, n, h * f0, fs));
    };
    const double fundamentalLoss = lossDb (1);
    double harmonicLoss = 0.0;
    for (int h = 2; h <= 9; ++h)
        harmonicLoss += lossDb (h) / 8.0;
    EXPECT_GT (harmonicLoss, fundamentalLoss + 3.0);
}

TEST (LiveThinner, FullyVoicedHarmonicCutsFollowTheHarmonicWeights)
{
    // Once the smoothed voicing has reached 1, harmonic h is cut by harmonicsDb x min(1, (h - 1)/5)^0.7:
    // about 0.324, 0.527, 0.699 and 0.855 of it for harmonics 2 to 5, all of it from harmonic 6 on.
    const double weights07[] = { 0.324131, 0.526553, 0.699368, 0.855388, 1.0, 1.0, 1.0, 1.0 };
    for (const auto& [character, harmonicsDb] : { std::pair { false, 12.0 }, std::pair { true, 30.0 } })
    {
        LiveThinner t;
        t.prepare (48000.0, 2);
        run (t, harmonicTone (187.5, 48000.0, 0.08), 0, 96000, weights (1.0, 1.0, 0.0, character));
        ASSERT_NEAR (LiveAccess::smoothedVoicing (t), 1.0, 1e-9);
        for (int j = 0; j < LiveThinner::numHarmonicBells; ++j)
            EXPECT_NEAR (LiveAccess::harmonicReduction (t)[(size_t) j], harmonicsDb * weights07[j],
                         1e-6 * harmonicsDb)
                << character << " harmonic " << j + 2;
    }
}

TEST (LiveThinner, BodyOnlyCutsTheBodyBellAt260Hz)
{
    // A 260 Hz sine puts most of its energy in the bands at 195 and 351 Hz, so the body ratio reaches its
    // ceiling of 1.3: the body bell is cut by bodyDb x 1.3.
    for (const auto& [character, expectedDb] : { std::pair { false, 15.6 }, std::pair { true, 31.2 } })
    {
        SCOPED_TRACE (character);
        constexpr double fs = 48000.0;
        LiveThinner t;
        t.prepare (fs, 2);
        const auto last = run (t, sine (260.0, fs, 0.5), 0, 96000, weights (1.0, 0.0, 1.0, character));

        EXPECT_NEAR (LiveAccess::bodyReduction (t), expectedDb, 1e-6);
        for (double r : LiveAccess::harmonicReduction (t))
            EXPECT_EQ (r, 0.0);
        EXPECT_NEAR (bellGainDb (LiveAccess::bodyBell (t), fs, 260.0), -expectedDb, 0.01);
        EXPECT_GT (bellGainDb (LiveAccess::bodyBell (t), fs, 60.0), -0.5 * expectedDb);
        EXPECT_GT (bellGainDb (LiveAccess::bodyBell (t), fs, 2000.0), -0.5 * expectedDb);

        // The whole cascade takes at least the body cut off the sine.
        std::vector<double> output (last.input[0].size());
        for (size_t i = 0; i < output.size(); ++i)
            output[i] = last.input[0][i] - last.removed[0][i];
        const int length = 260 * 24 * 10 / 13; // whole periods: 26 periods per 4800 samples
        const int n = (int) output.size();
        const double gainDb = 20.0 * std::log10 (magnitudeAt (output, n - length, length, 260.0, fs) / 0.5);
        EXPECT_LT (gainDb, -expectedDb + 0.1);
    }
}

TEST (LiveThinner, HarmonicsAbove45PercentOfTheRateAreLeftAlone)
{
    // At 8 kHz a 500 Hz tone has harmonics 2 .. 7 below 3600 Hz; harmonics 8 and 9 get no cut and their bells
    // keep the tuning of prepare.
    constexpr double fs = 8000.0;
    LiveThinner t;
    t.prepare (fs, 1);
    EXPECT_EQ (LiveAccess::harmonicBells (t)[0].m1, 0.0);
    run (t, harmonicTone (500.0, fs, 0.05), 0, 16000, weights (1.0, 1.0, 1.0, false));

    ASSERT_NEAR (LiveAccess::smoothedF0 (t), 500.0, 3.0);
    for (int j = 0; j < 6; ++j)
    {
        EXPECT_GT (LiveAccess::harmonicReduction (t)[(size_t) j], 0.5) << j;
        EXPECT_NEAR (LiveAccess::harmonicBells (t)[(size_t) j].g,
                     std::tan (pi * (j + 2) * LiveAccess::smoothedF0 (t) / fs), 1e-12);
    }
    for (int j = 6; j < 8; ++j)
    {
        EXPECT_EQ (LiveAccess::harmonicReduction (t)[(size_t) j], 0.0) << j;
        EXPECT_EQ (LiveAccess::harmonicBells (t)[(size_t) j].g, std::tan (pi * 1000.0 / fs));
        EXPECT_EQ (LiveAccess::harmonicBells (t)[(size_t) j].m1, 0.0);
    }
}

TEST (LiveThinner, HarmonicBellsWaitForAPitch)
{
    // Noise has no pitch: the harmonic bells stay at 0 dB.
    LiveThinner t;
    t.prepare (48000.0, 2);
    run (t, noise (6, 0.5), 0, 48000, weights (1.0, 1.0, 1.0, true));
    EXPECT_LE (LiveAccess::smoothedVoicing (t), 0.01);
    for (int j = 0; j < LiveThinner::numHarmonicBells; ++j)
    {
        EXPECT_EQ (LiveAccess::harmonicReduction (t)[(size_t) j], 0.0);
        EXPECT_EQ (LiveAccess::harmonicBells (t)[(size_t) j].m1, 0.0);
    }
}

TEST (LiveThinner, CurveScalesTheCuts)
{
    // A wide curve point of 0 at the sine's band all but removes that band's cut, 1 leaves it, 2 doubles it.
    struct Case
    {
        double amount, lowestGain, highestGain;
    };
    for (const auto& c :
         { Case { 0.0, 0.0, 0.1 }, Case { 1.0, 1.0 - 1e-12, 1.0 + 1e-12 }, Case { 2.0, 1.9, 2.0 } })
    {
        LiveThinner t;
        t.prepare (48000.0, 1);
        t.setCurve (curveOf ({ { 1138.94, c.amount, 4.0 } }));
        EXPECT_GE (LiveAccess::bandGain (t)[5], c.lowestGain);
        EXPECT_LE (LiveAccess::bandGain (t)[5], c.highestGain);
        run (t, sine (1138.94, 48000.0, 0.5), 0, 48000, weights (1.0, 1.0, 1.0, false));
        EXPECT_NEAR (LiveAccess::bandReduction (t)[5], 5.0 * LiveAccess::bandGain (t)[5], 1e-6) << c.amount;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Robustness and real-time safety

TEST (LiveThinner, RemovedSignalStaysFiniteAndBoundedForHarshInput)
{
    const std::pair<const char*, Signal> signals[] = {
        { "noise", noise (7, 1.0) },
        { "square", [] (int, int i) { return (i / 37) % 2 ? 1.0 : -1.0; } },
        { "dc", [] (int, int) { return 1.0; } },
        { "silence", [] (int, int) { return 0.0; } },
    };

    // 1000 Hz and 1234.5678 Hz hold half the band bells at 0.49 fs, where their cuts stack.
    for (double fs : { 1000.0, 1234.5678, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& [name, signal] : signals)
        {
            SCOPED_TRACE (testing::Message() << name << " at " << fs);
            LiveThinner t;
            t.prepare (fs, 2);
            const auto r = run (t, signal, 0, (int) (0.3 * fs), weights (1.0, 1.0, 1.0, true));
            double largest = 0.0;
            bool finite = true;
            for (const auto& channel : r.removed)
                for (double v : channel)
                {
                    finite = finite && std::isfinite (v);
                    largest = std::max (largest, std::abs (v));
                }
            EXPECT_TRUE (finite);
            EXPECT_LT (largest, 3.0);
            if (std::string (name) == "silence")
            {
                EXPECT_EQ (largest, 0.0);
            }
        }
}

TEST (LiveThinner, ProcessAndCurveChangesAllocateNothing)
{
    LiveThinner t;
    t.prepare (48000.0, 2);
    const auto signal = sum (noise (8, 0.3), harmonicTone (196.0, 48000.0, 0.08));
    std::vector<double> left (48000), right (48000), outLeft (48000), outRight (48000);
    for (int i = 0; i < 48000; ++i)
    {
        left[(size_t) i] = signal (0, i);
        right[(size_t) i] = signal (1, i);
    }
    const auto curve = curveOf ({ { 500.0, 1.5, 1.0 } });

    pelr::test::ScopedAllocationCounter allocations;
    for (int pos = 0; pos < 48000; pos += 32)
    {
        const double* in[] = { left.data() + pos, right.data() + pos };
        double* out[] = { outLeft.data() + pos, outRight.data() + pos };
        t.process (in, out, 32, weights (0.8, 1.0, 1.0, pos > 24000));
        if (pos == 9600)
            t.setCurve (curve);
        if (pos == 38400)
            t.reset();
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_GT (LiveAccess::smoothedF0 (t), 0.0);
}
