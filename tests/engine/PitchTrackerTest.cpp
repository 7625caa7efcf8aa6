#include "engine/PitchTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct SetUpCase
{
    double fs;
    int decimation;
    double keptRate;
    int minLag, maxLag, bufferSize, firstAnalysisCall;
    double cutoff;
};

/** A sine, or a tone with harmonics falling as 1/h (those below 0.45 fs), at fundamental f0. */
double tone (double f0, double fs, int i, bool harmonics)
{
    if (!harmonics)
        return 0.5 * std::sin (2.0 * pi * f0 * i / fs);

    double v = 0.0;
    for (int h = 1; h <= 12 && h * f0 < 0.45 * fs; ++h)
        v += 0.3 * std::sin (2.0 * pi * h * f0 * i / fs + 0.7 * h) / h;
    return v;
}

/** Feeds n samples of a signal and returns how many analyses ran. */
template <typename Signal> int feed (PitchTracker& tracker, int n, Signal&& signal)
{
    int analyses = 0;
    for (int i = 0; i < n; ++i)
        analyses += tracker.pushSample (signal (i));
    return analyses;
}

/** The YIN difference function summed directly from its definition, and its cumulative-mean normalisation. */
std::vector<double> referenceNormalisedDifference (const std::vector<double>& b, int w, int maxLag)
{
    std::vector<double> nd ((size_t) maxLag + 1, 1.0);
    double sum = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        double d = 0.0;
        for (int j = 0; j < w; ++j)
            d += (b[(size_t) j] - b[(size_t) (j + tau)]) * (b[(size_t) j] - b[(size_t) (j + tau)]);
        sum += d;
        nd[(size_t) tau] = sum > 0.0 ? tau * d / sum : 1.0;
    }
    return nd;
}
} // namespace

TEST (PitchTracker, DefaultsAreTheSetUpFor44100WithNeutralFilters)
{
    const PitchTracker t;
    EXPECT_EQ (t.frequency, 0.0);
    EXPECT_EQ (t.aperiodicity, 1.0);
    EXPECT_EQ (t.decimation, 4);
    EXPECT_EQ (t.decimatedRate, 11025.0);
    EXPECT_EQ (t.minLag, 11);
    EXPECT_EQ (t.maxLag, 245);
    EXPECT_EQ (t.windowSize, 512);
    EXPECT_EQ (t.hopSize, 128);
    EXPECT_EQ (t.lowpass[0].g, 0.0);
    EXPECT_EQ (t.lowpass[0].a1, 1.0);
    EXPECT_TRUE (t.buffer.empty());
    EXPECT_TRUE (t.normalisedDifference.empty());
}

TEST (PitchTracker, SetUpTable)
{
    const SetUpCase cases[] = {
        { 8000, 1, 8000, 8, 177, 690, 128, 2400 },
        { 44100, 4, 11025, 11, 245, 758, 512, 3307.5 },
        { 48000, 4, 12000, 12, 266, 779, 512, 3600 },
        { 96000, 9, 96000.0 / 9.0, 10, 237, 750, 1152, 3200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        PitchTracker t;
        t.prepare (c.fs);
        EXPECT_EQ (t.decimation, c.decimation);
        EXPECT_DOUBLE_EQ (t.decimatedRate, c.keptRate);
        EXPECT_EQ (t.minLag, c.minLag);
        EXPECT_EQ (t.maxLag, c.maxLag);
        EXPECT_EQ (t.windowSize, 512);
        EXPECT_EQ (t.hopSize, 128);
        EXPECT_EQ ((int) t.buffer.size(), c.bufferSize);
        EXPECT_EQ ((int) t.normalisedDifference.size(), c.maxLag + 2);

        // Fourth-order low-pass from two sections with the four-digit Butterworth q values.
        EXPECT_EQ (t.lowpass[0].q, 0.5412);
        EXPECT_EQ (t.lowpass[1].q, 1.3066);
        for (const auto& section : t.lowpass)
        {
            const double g = std::tan (pi * c.cutoff / c.fs);
            EXPECT_NEAR (section.g, g, 1e-12 * g);
            EXPECT_NEAR (section.a1, 1.0 / (1.0 + g * (g + 1.0 / section.q)), 1e-12);
            EXPECT_EQ (section.m1, 0.0);
        }

        // The first analysis runs on the call that keeps the 128th sample, and then every 128 kept samples.
        int calls = 0;
        while (!t.pushSample (0.0) && calls < 100000)
            ++calls;
        EXPECT_EQ (calls + 1, c.firstAnalysisCall);
        EXPECT_EQ (t.frequency, 0.0);
        EXPECT_EQ (t.aperiodicity, 1.0);
        EXPECT_EQ (feed (t, c.firstAnalysisCall * 3, [] (int) { return 0.0; }), 3);
    }
}

TEST (PitchTracker, LowRatesKeepEverySample)
{
    PitchTracker t;
    t.prepare (16537.0);
    EXPECT_EQ (t.decimation, 1);
    t.prepare (16538.0);
    EXPECT_EQ (t.decimation, 2);
}

TEST (PitchTracker, SteadyTonesAcrossTheRange)
{
    for (double fs : { 8000.0, 44100.0, 48000.0, 96000.0 })
        for (double f0 : { 50.0, 82.4, 110.0, 196.0, 440.0, 700.0, 900.0 })
            for (bool harmonics : { false, true })
            {
                SCOPED_TRACE (testing::Message()
                              << fs << " Hz, f0 " << f0 << (harmonics ? " harmonic" : " sine"));
                PitchTracker t;
                t.prepare (fs);
                // Enough analyses for the buffer to hold the tone throughout.
                const int analyses = feed (t, t.decimation * t.hopSize * 10,
                                           [&] (int i) { return tone (f0, fs, i, harmonics); });
                ASSERT_EQ (analyses, 10);
                // YIN's cumulative-mean normalisation leans short periods towards shorter lags: under half a
                // percent at 900 Hz, a few hundredths of a percent at the lower fundamentals.
                EXPECT_NEAR (t.frequency, f0, (f0 < 200.0 ? 0.0005 : 0.006) * f0);
                EXPECT_LT (t.aperiodicity, 0.1); // fully voiced for the Live thinner
            }
}

TEST (PitchTracker, SilenceGivesNoPitch)
{
    PitchTracker t;
    t.prepare (48000.0);
    for (int a = 0; a < 5; ++a)
    {
        int calls = 0;
        while (!t.pushSample (0.0))
            ++calls;
        EXPECT_EQ (t.frequency, 0.0);
        EXPECT_EQ (t.aperiodicity, 1.0);
    }
}

TEST (PitchTracker, EnergyFloorIsAMeanSquareOf1e9)
{
    PitchTracker t;
    t.prepare (44100.0);

    // A lone sample whose square is exactly W * 1e-9: the window is analysed, and with d(tau) the same at
    // every lag no d'(tau) comes near the threshold.
    const double floor = t.windowSize * 1e-9;
    double x = std::sqrt (floor);
    while (x * x < floor)
        x = std::nextafter (x, 1.0);
    while (x * x > floor)
        x = std::nextafter (x, 0.0);
    ASSERT_EQ (x * x, floor);

    t.buffer[0] = x;
    t.analyse();
    EXPECT_GE (t.frequency, t.decimatedRate / (t.maxLag - 1));
    EXPECT_LE (t.frequency, t.decimatedRate / t.minLag);
    EXPECT_NEAR (t.aperiodicity, 1.0, 1e-12);

    t.buffer[0] = std::nextafter (x, 0.0);
    t.analyse();
    EXPECT_EQ (t.frequency, 0.0);
    EXPECT_EQ (t.aperiodicity, 1.0);
}

TEST (PitchTracker, DifferenceFunctionMatchesTheDirectSum)
{
    PitchTracker t;
    t.prepare (48000.0);
    std::mt19937 rng (11);
    std::normal_distribution<double> noise (0.0, 0.05);
    for (size_t j = 0; j < t.buffer.size(); ++j)
        t.buffer[j] = std::sin (2.0 * pi * (double) j / 37.3) + noise (rng);
    t.analyse();

    const auto reference = referenceNormalisedDifference (t.buffer, t.windowSize, t.maxLag);
    for (int tau = 0; tau <= t.maxLag; ++tau)
        EXPECT_NEAR (t.normalisedDifference[(size_t) tau], reference[(size_t) tau], 1e-12) << tau;

    // First lag under 0.15 followed down to its minimum, then the parabola through its neighbours.
    int tau = t.minLag;
    while (reference[(size_t) tau] >= 0.15)
        ++tau;
    while (reference[(size_t) tau + 1] < reference[(size_t) tau])
        ++tau;
    EXPECT_EQ (tau, 37);
    const double l = reference[(size_t) tau - 1], m = reference[(size_t) tau],
                 r = reference[(size_t) tau + 1];
    const double refined = tau + 0.5 * (l - r) / (l - 2.0 * m + r);
    EXPECT_NEAR (t.frequency, t.decimatedRate / refined, 1e-9);
    EXPECT_EQ (t.aperiodicity, m);
    EXPECT_NEAR (refined, 37.3, 0.05);
}

TEST (PitchTracker, WithoutAnyDipTheSmallestDifferenceIsTaken)
{
    PitchTracker t;
    t.prepare (44100.0);
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    for (auto& v : t.buffer)
        v = d (rng);
    t.analyse();

    const auto& nd = t.normalisedDifference;
    const auto smallest = std::min_element (nd.begin() + t.minLag, nd.begin() + t.maxLag);
    EXPECT_GE (*smallest, 0.15);
    EXPECT_EQ (t.aperiodicity, *smallest);
    // The refinement moves the lag by at most half a kept sample.
    const double lag = t.decimatedRate / t.frequency;
    EXPECT_LE (std::abs (lag - (double) (smallest - nd.begin())), 0.5 + 1e-12);
}

TEST (PitchTracker, LagsAtTheEndsOfTheRangeAreNotRefined)
{
    // At 8000 Hz every sample is kept and the lags run 8 .. 177. A sine with a period of 7.8 samples dips
    // first at lag 8, and one with a period of 176.6 samples descends to lag 176 (maxLag - 1): both are
    // taken as whole lags.
    for (const auto& [period, lag] : { std::pair { 7.8, 8 }, std::pair { 176.6, 176 } })
    {
        PitchTracker t;
        t.prepare (8000.0);
        feed (t, 128 * 10, [&, p = period] (int i) { return 0.5 * std::sin (2.0 * pi * i / p); });
        EXPECT_EQ (t.frequency, 8000.0 / lag) << period;
    }
}

TEST (PitchTracker, ResetReturnsToSilenceWithoutReallocating)
{
    PitchTracker t;
    t.prepare (44100.0);
    feed (t, 8192, [] (int i) { return tone (220.0, 44100.0, i, true); });
    ASSERT_GT (t.frequency, 0.0);
    const double* storage = t.buffer.data();

    t.reset();
    EXPECT_EQ (t.frequency, 0.0);
    EXPECT_EQ (t.aperiodicity, 1.0);
    EXPECT_EQ (t.buffer.data(), storage);
    EXPECT_TRUE (std::all_of (t.buffer.begin(), t.buffer.end(), [] (double v) { return v == 0.0; }));

    // The first analysis after the reset still sees zeros in the older part of the window.
    int calls = 1;
    while (!t.pushSample (tone (220.0, 44100.0, calls, true)))
        ++calls;
    EXPECT_EQ (calls, 512);
}
