/*
 * Checks SpectrumAnalyser against models built here from first principles: the band centres, the
 * band levels computeBands reads from a 4096-sample history, the per-band fall that
 * applyBallistics applies, and how update turns pushed audio into displayed levels and a signal
 * flag. The level model takes each bin's power through a periodic Hann window, scaled so a
 * full-scale sine on a bin reads 0 dB. It then adds a 4.5 dB per octave tilt about 1 kHz, clamps
 * at -120 and smooths across three bands. The tests write straight into the analyser's history,
 * position and band arrays, so each one sets the exact state its call starts from.
 */
#include "analyser/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// One analysis frame: the history ring holds this many samples, and the bin spacing is rate / N,
// about 11.72 Hz at 48 kHz.
constexpr int N = 4096;
// Three decades split into 120 bands gives 40 bands per decade.
constexpr int numBands = 120;
constexpr double pi = 3.14159265358979323846;

// Float bands of about 100 dB carry roughly 1e-5 dB of rounding.
constexpr double dbTolerance = 1e-3;

using Levels = std::array<double, numBands>;

// Log-spaced centres: band 0 is 20 * 10^0.0125 = 20.584 Hz and band 119 is 20 * 10^2.9875, about
// 19432.6 Hz.
double bandCentre (int j)
{
    return 20.0 * std::pow (10.0, 3.0 * (j + 0.5) / numBands);
}
// Ratio from a band's centre to either edge, half a band: 10^(1/80), about 1.0292, so band 0
// starts at 20 Hz and band 119 ends at 20 kHz.
const double edgeFactor = std::pow (10.0, 3.0 / (2.0 * numBands));
// Zero at 1 kHz, +4.5 dB at 2 kHz, -9 dB at 250 Hz and about -25.4 dB at 20 Hz.
double tiltDb (double f)
{
    return 4.5 * std::log2 (f / 1000.0);
}

std::unique_ptr<SpectrumAnalyser> makeAnalyser (double rate)
{
    auto a = std::make_unique<SpectrumAnalyser>();
    a->setSampleRate (rate);
    return a;
}

/** Loads 4096 samples, oldest first, starting at a history position away from 0 so the frame must be
    read from historyPos on. */
void loadHistory (SpectrumAnalyser& a, std::vector<float>& history, const std::function<double (int)>& x)
{
    // Sample i lands at (1234 + i) % N, so the oldest sample sits at historyPos and the writes
    // wrap to index 0 at i = 2862.
    a.historyPos = 1234;
    for (int i = 0; i < N; ++i)
        history[(size_t) ((a.historyPos + i) % N)] = (float) x (i);
}

// Exactly k whole cycles per frame, so before windowing the sine falls on bin k alone.
std::function<double (int)> sineOnBin (int k, double amplitude = 1.0)
{
    return [=] (int i) { return amplitude * std::sin (2.0 * pi * k * i / N); };
}

// Runs computeBands on the given history into a fresh array of 120 floats.
std::array<float, numBands> bandsOf (SpectrumAnalyser& a, const std::vector<float>& history)
{
    std::array<float, numBands> bands {};
    a.computeBands (history, bands.data());
    return bands;
}

/** Three-tap smoothing across bands, the end bands standing in for their missing neighbours. */
Levels smoothed (const Levels& l)
{
    Levels s {};
    // At the ends the clamped index repeats the band itself: band 0 reads 0.75 l[0] + 0.25 l[1].
    for (int k = 0; k < numBands; ++k)
        s[(size_t) k] = 0.25 * l[(size_t) std::max (k - 1, 0)] + 0.5 * l[(size_t) k] +
                        0.25 * l[(size_t) std::min (k + 1, numBands - 1)];
    return s;
}

/** Band levels before smoothing from a known power per bin: interpolated at the centre for the bands
    up to lastNarrow, the strongest bin within the band's edges above it. */
Levels referenceLevels (double rate, int lastNarrow, const std::function<double (int)>& binPower)
{
    const double d = rate / N;
    Levels l {};
    for (int j = 0; j < numBands; ++j)
    {
        const double f = bandCentre (j);
        double v = 0.0;
        if (j <= lastNarrow)
        {
            // Fractional bin of the centre: p = 3.25 mixes 0.75 of bin 3 with 0.25 of bin 4.
            const double p = f / d;
            const int i = (int) std::floor (p);
            v = (1.0 - (p - i)) * binPower (i) + (p - i) * binPower (i + 1);
        }
        else
        {
            // Every bin from ceil(lower edge / d) up to the upper edge; a band holding no bin
            // keeps v = 0 and reads the floor.
            for (int m = (int) std::ceil (f / edgeFactor / d); m <= f * edgeFactor / d; ++m)
                v = std::max (v, binPower (m));
        }
        // The 1e-30 keeps log10 finite at zero power (giving -300 dB); the tilt is added before
        // the clamp, so a band reads -120 whenever its tilted level falls below it.
        l[(size_t) j] = std::max (10.0 * std::log10 (v + 1e-30) + tiltDb (f), -120.0);
    }
    return l;
}

/** Power per bin of a full-scale sine on bin k through a periodic Hann window, scaled to 0 dB. */
std::function<double (int)> hannSinePower (int k)
{
    // A sine on a bin through a periodic Hann window keeps half its amplitude in that bin and a
    // quarter in each neighbour; scaled to 0 dB that is power 1 in bin k, 0.25 (about -6 dB) in k
    // ± 1 and none elsewhere.
    return [=] (int m) { return m == k ? 1.0 : (std::abs (m - k) == 1 ? 0.25 : 0.0); };
}
} // namespace

TEST (SpectrumAnalyserBands, BandCentresTileTwentyHertzToTwentyKilohertz)
{
    // Spot checks of the centre formula at both ends: 20 * 10^0.0125 and 20 * 10^2.9875.
    EXPECT_NEAR (SpectrumAnalyser::getBandFrequency (0), 20.584, 1e-3);
    EXPECT_NEAR (SpectrumAnalyser::getBandFrequency (119), 19432.6, 0.05);
    for (int j = 0; j < numBands; ++j)
        EXPECT_NEAR (SpectrumAnalyser::getBandFrequency (j), bandCentre (j), 1e-9 * bandCentre (j));
    // Half a band below band 0 and above band 119 lie the 20 Hz and 20 kHz edges.
    EXPECT_NEAR (SpectrumAnalyser::getBandFrequency (0) / edgeFactor, 20.0, 1e-9);
    EXPECT_NEAR (SpectrumAnalyser::getBandFrequency (119) * edgeFactor, 20000.0, 1e-7);
}

class SpectrumAtRate : public ::testing::TestWithParam<double>
{
};

// An untouched history reads exactly the -120 floor in every band, at each rate.
TEST_P (SpectrumAtRate, SilenceReadsTheFloorEverywhere)
{
    auto a = makeAnalyser (GetParam());
    for (float v : bandsOf (*a, a->originalHistory))
        EXPECT_EQ (v, -120.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, SpectrumAtRate, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0));

// Example: at 1000 Hz Nyquist is 500 Hz; band 55's centre is about 488 Hz and band 56's about 517
// Hz, so the cut is 56.
struct FlatCase
{
    double rate;
    int firstBandAtNyquist; // 120 when every band lies below it
};

class FlatSpectrum : public ::testing::TestWithParam<FlatCase>
{
};

TEST_P (FlatSpectrum, ImpulseReadsTheTiltBelowNyquistAndTheFloorAbove)
{
    // An impulse of 1024 where the window is 1 has power 1024^2 / 2^20 = 1 in every bin: 0 dB plus the tilt.
    const auto [rate, cut] = GetParam();
    // Guards the table: the cut must be the first band whose centre reaches Nyquist.
    if (cut < numBands)
    {
        ASSERT_GE (bandCentre (cut), rate / 2.0);
        ASSERT_LT (bandCentre (cut - 1), rate / 2.0);
    }

    auto a = makeAnalyser (rate);
    loadHistory (*a, a->originalHistory, [] (int i) { return i == N / 2 ? 1024.0 : 0.0; });
    const auto bands = bandsOf (*a, a->originalHistory);

    Levels l {};
    for (int j = 0; j < numBands; ++j)
        l[(size_t) j] = j < cut ? tiltDb (bandCentre (j)) : -120.0;
    const auto expected = smoothed (l);
    for (int j = 0; j < numBands; ++j)
        EXPECT_NEAR (bands[(size_t) j], expected[(size_t) j], dbTolerance) << "band " << j;

    // The end bands stand in for their missing outer neighbour.
    EXPECT_NEAR (bands[0], 0.75 * l[0] + 0.25 * l[1], dbTolerance);
    EXPECT_NEAR (bands[119], 0.25 * l[118] + 0.75 * l[119], dbTolerance);
    if (cut < numBands)
    {
        // The last band below Nyquist smooths with one floor neighbour: a quarter of band cut - 2,
        // half of itself and a quarter of -120.
        EXPECT_NEAR (bands[(size_t) cut - 1],
                     0.25 * l[(size_t) cut - 2] + 0.5 * l[(size_t) cut - 1] + 0.25 * -120.0, dbTolerance);
        // From cut + 1 every tap reads the floor, so the result is exactly -120; band cut itself
        // still takes a quarter of band cut - 1 and is not checked here.
        for (int j = cut + 1; j < numBands; ++j)
            EXPECT_EQ (bands[(size_t) j], -120.0f) << "band " << j;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, FlatSpectrum,
                          ::testing::Values (FlatCase { 1000.0, 56 }, FlatCase { 1234.5678, 60 },
                                             FlatCase { 8000.0, 92 }, FlatCase { 22050.0, 110 },
                                             FlatCase { 32000.0, 116 }, FlatCase { 44100.0, 120 },
                                             FlatCase { 48000.0, 120 }, FlatCase { 96000.0, 120 },
                                             FlatCase { 768000.0, 120 }));

struct ToneCase
{
    double rate;
    int band;
};

class ToneInWideBand : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (ToneInWideBand, FullScaleSineOnABinReadsTheTilt)
{
    const auto [rate, j] = GetParam();
    const double f = bandCentre (j);
    const double d = rate / N;
    // Nearest bin to the band centre: band 85 at 48 kHz is about 2744 Hz, bin 234.
    const int k = (int) std::lround (f / d);
    // The bin and both its leakage neighbours lie inside band j, so bands j - 1 and j + 1 stay at the floor.
    ASSERT_GE (k - 1, (int) std::ceil (f / edgeFactor / d));
    ASSERT_LE (k + 1, (int) std::floor (f * edgeFactor / d));

    auto a = makeAnalyser (rate);
    loadHistory (*a, a->originalHistory, sineOnBin (k));
    const auto bands = bandsOf (*a, a->originalHistory);

    const double tilt = tiltDb (f);
    // The last band has no upper neighbour, so it follows a different formula below.
    if (j < numBands - 1)
    {
        // bands[j] = 0.25 (-120) + 0.5 L + 0.25 (-120)
        EXPECT_NEAR (2.0 * (bands[(size_t) j] + 60.0), tilt, 2.0 * dbTolerance);
        // The upper neighbour takes a quarter of the tone band's level and three quarters of the
        // floor: 0.25 L - 90.
        EXPECT_NEAR (bands[(size_t) j + 1], 0.25 * tilt - 90.0, dbTolerance);
    }
    else
    {
        // The last band stands in for its own upper neighbour: 0.75 L + 0.25 (-120) = 0.75 L - 30,
        // so (bands[j] + 30) / 0.75 recovers L.
        EXPECT_NEAR ((bands[(size_t) j] + 30.0) / 0.75, tilt, 2.0 * dbTolerance);
    }
    // The lower neighbour reads 0.25 L - 90 in both branches.
    EXPECT_NEAR (bands[(size_t) j - 1], 0.25 * tilt - 90.0, dbTolerance);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBands, ToneInWideBand,
                          ::testing::Values (ToneCase { 44100.0, 90 }, ToneCase { 44100.0, 119 },
                                             ToneCase { 48000.0, 85 }, ToneCase { 48000.0, 100 },
                                             ToneCase { 48000.0, 119 }, ToneCase { 96000.0, 90 },
                                             ToneCase { 96000.0, 110 }));

struct SplitCase
{
    double rate;
    // The highest band read by interpolation at its centre; bands above it take the strongest bin
    // inside their edges.
    int lastNarrow;
};

class NarrowWideSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P (NarrowWideSplit, BandsBelowTheSplitInterpolateAndAboveTakeTheStrongestBin)
{
    const auto [rate, s] = GetParam();

    // Pick the tone near the split whose reading tells the two rules apart best in both bands s and s + 1.
    int bestK = 0;
    double bestGap = 0.0;
    // Candidate tones run from two bins below band s's centre to two bins above band s + 1's.
    for (int k = (int) (bandCentre (s) * N / rate) - 2; k <= (int) (bandCentre (s + 1) * N / rate) + 2; ++k)
    {
        // Levels with the split where the analyser should have it, then moved one band down and
        // one band up.
        const auto right = referenceLevels (rate, s, hannSinePower (k));
        const auto shifted = referenceLevels (rate, s - 1, hannSinePower (k)); // s wide
        const auto widened = referenceLevels (rate, s + 1, hannSinePower (k)); // s + 1 narrow
        // The smaller of the two differences, so the chosen tone must tell the rules apart in both
        // bands at once.
        const double gap = std::min (std::abs (right[(size_t) s] - shifted[(size_t) s]),
                                     std::abs (right[(size_t) s + 1] - widened[(size_t) s + 1]));
        if (gap > bestGap)
        {
            bestGap = gap;
            bestK = k;
        }
    }
    // The rules must differ by more than 0.3 dB, far above dbTolerance, so a split one band off
    // fails the check below.
    ASSERT_GT (bestGap, 0.3);
    ASSERT_GE (bestK, 2);

    auto a = makeAnalyser (rate);
    loadHistory (*a, a->originalHistory, sineOnBin (bestK));
    const auto bands = bandsOf (*a, a->originalHistory);
    // The whole spectrum must match the model with the split at s.
    const auto expected = smoothed (referenceLevels (rate, s, hannSinePower (bestK)));
    for (int j = 0; j < numBands; ++j)
        EXPECT_NEAR (bands[(size_t) j], expected[(size_t) j], dbTolerance)
            << "band " << j << " bin " << bestK;
}

INSTANTIATE_TEST_SUITE_P (Rates, NarrowWideSplit,
                          ::testing::Values (SplitCase { 44100.0, 38 }, SplitCase { 48000.0, 39 },
                                             SplitCase { 96000.0, 51 }));

struct BallisticsCase
{
    float shown;
    float fresh;
    double elapsedSeconds;
    float expected;
};

TEST (SpectrumAnalyserBallistics, RisesAtOnceFallsAt28DbPerSecondNeverBelowTheFloor)
{
    // The fall is 28 dB per second of elapsed time: 0.016 s gives 0.448 dB and 0.1 s gives 2.8 dB.
    const BallisticsCase cases[] = {
        { 0.0f, -120.0f, 0.016, -0.448f },  // one 16 ms tick
        { 0.0f, -120.0f, 0.1, -2.8f },      // the longest tick
        { -60.0f, -50.0f, 0.016, -50.0f },  // a rise shows at once
        { -10.0f, -10.5f, 0.1, -10.5f },    // the fall stops at the fresh value
        { -119.0f, -120.0f, 0.1, -120.0f }, // and at the floor
        { -30.0f, -120.0f, 0.0, -30.0f },   // no time, no fall
        { -40.0f, -20.0f, 0.0, -20.0f },    // but rises still pass
    };
    for (const auto& c : cases)
    {
        float shown[numBands], fresh[numBands];
        std::fill (shown, shown + numBands, c.shown);
        std::fill (fresh, fresh + numBands, c.fresh);
        // Updates all 120 bands of shown in place.
        SpectrumAnalyser::applyBallistics (shown, fresh, c.elapsedSeconds);
        for (float v : shown)
            ASSERT_FLOAT_EQ (v, c.expected) << c.shown << " " << c.fresh << " " << c.elapsedSeconds;
    }
}

TEST (SpectrumAnalyserBallistics, EachBandMovesOnItsOwn)
{
    float shown[numBands], fresh[numBands];
    for (int i = 0; i < numBands; ++i)
    {
        // Shown levels run 0, -1, ..., -119; even bands get a floor fresh value, odd bands 0 dB.
        shown[i] = -1.0f * (float) i;
        fresh[i] = i % 2 == 0 ? -120.0f : 0.0f;
    }
    SpectrumAnalyser::applyBallistics (shown, fresh, 0.05);
    for (int i = 0; i < numBands; ++i)
        EXPECT_FLOAT_EQ (shown[i], i % 2 == 0 ? -1.0f * (float) i - 1.4f : 0.0f) << i;
}

TEST (SpectrumAnalyserUpdate, EachSignalRisesAtOnceFromItsOwnHistory)
{
    const int j = 100;
    const double f = bandCentre (j);
    // Nearest bin to band 100's centre at 48 kHz.
    const int k = (int) std::lround (f / (48000.0 / N));
    std::vector<double> original (N), result (N);
    for (int i = 0; i < N; ++i)
    {
        original[(size_t) i] = std::sin (2.0 * pi * k * i / N);
        result[(size_t) i] = 0.5 * original[(size_t) i];
    }

    auto a = makeAnalyser (48000.0);
    // The original goes first and the result second; one update computes both spectra.
    a->push (original.data(), result.data(), N);
    EXPECT_TRUE (a->update (0.016));

    const double halfAmplitudeDb = 20.0 * std::log10 (0.5);
    // Displayed levels start at the floor and rise at once to the smoothed level, which with both
    // neighbours at the floor is 0.5 L - 60.
    EXPECT_NEAR (a->originalBands[j], 0.5 * tiltDb (f) - 60.0, dbTolerance);
    // Half amplitude lowers the unsmoothed level by 20 log10 0.5, about 6.02 dB.
    EXPECT_NEAR (a->resultBands[j], 0.5 * (tiltDb (f) + halfAmplitudeDb) - 60.0, dbTolerance);
    // A band far from the tone stays at the floor.
    EXPECT_EQ (a->originalBands[10], -120.0f);
}

TEST (SpectrumAnalyserUpdate, SignalIsJudgedFromTheOriginalOnly)
{
    std::vector<double> silence (N, 0.0), tone (N);
    for (int i = 0; i < N; ++i)
        tone[(size_t) i] = std::sin (2.0 * pi * 420 * i / N);

    auto resultOnly = makeAnalyser (48000.0);
    resultOnly->push (silence.data(), tone.data(), N);
    EXPECT_FALSE (resultOnly->update (0.016));
    EXPECT_FALSE (resultOnly->hasSignal);
    // The result spectrum is still computed and shown even while the flag is false.
    EXPECT_GT (*std::max_element (resultOnly->resultBands, resultOnly->resultBands + numBands), -100.0f);

    auto originalOnly = makeAnalyser (48000.0);
    originalOnly->push (tone.data(), silence.data(), N);
    EXPECT_TRUE (originalOnly->update (0.016));
    EXPECT_TRUE (originalOnly->hasSignal);
}

TEST (SpectrumAnalyserUpdate, SignalMeansStrictlyAboveMinus100)
{
    auto a = makeAnalyser (48000.0);
    // The band arrays are the displayed levels; filling them sets the state that update falls
    // from.
    std::fill (a->originalBands, a->originalBands + numBands, -100.0f);
    std::fill (a->resultBands, a->resultBands + numBands, 0.0f);
    EXPECT_FALSE (a->update (0.0)); // nothing queued: fresh bands at the floor, no time to fall
    EXPECT_FALSE (a->hasSignal);

    // One original band just above -100 turns the flag on; result bands at 0 dB did not.
    a->originalBands[57] = -99.99f;
    EXPECT_TRUE (a->update (0.0));
    EXPECT_TRUE (a->hasSignal);
}

TEST (SpectrumAnalyserUpdate, WithoutAudioTheDisplayFallsToTheFloorAndStops)
{
    std::vector<double> tone (N);
    for (int i = 0; i < N; ++i)
        tone[(size_t) i] = std::sin (2.0 * pi * 85 * i / N) + 0.3 * std::sin (2.0 * pi * 900 * i / N);

    auto a = makeAnalyser (48000.0);
    a->push (tone.data(), tone.data(), N);
    ASSERT_TRUE (a->update (0.016));

    std::array<double, numBands> expected {};
    std::copy (a->originalBands, a->originalBands + numBands, expected.begin());

    int ticks = 0;
    bool signal = true;
    // Runs until the flag drops and at least 50 ticks have passed; 50 ticks of 2.8 dB make 140 dB
    // of fall.
    while (signal || ticks < 50)
    {
        // Caps the loop, so a flag that never drops fails instead of hanging.
        ASSERT_LT (++ticks, 60);
        signal = a->update (0.1);
        double loudest = -120.0;
        for (int i = 0; i < numBands; ++i)
        {
            // With nothing new pushed, each band falls 2.8 dB per 0.1 s tick until the floor; both
            // spectra follow one path, since the same audio went into both.
            expected[(size_t) i] = std::max (expected[(size_t) i] - 2.8, -120.0);
            loudest = std::max (loudest, expected[(size_t) i]);
            ASSERT_NEAR (a->originalBands[i], expected[(size_t) i], 1e-3)
                << "tick " << ticks << " band " << i;
            ASSERT_NEAR (a->resultBands[i], expected[(size_t) i], 1e-3) << "tick " << ticks << " band " << i;
        }
        // The flag follows the loudest original band, strictly above -100.
        ASSERT_EQ (signal, loudest > -100.0) << "tick " << ticks;
    }
    for (int i = 0; i < numBands; ++i)
    {
        EXPECT_EQ (a->originalBands[i], -120.0f);
        EXPECT_EQ (a->resultBands[i], -120.0f);
    }
    // Once everything rests at the floor, update keeps reporting no signal.
    EXPECT_FALSE (a->update (0.016));
}
