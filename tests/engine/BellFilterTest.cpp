/*
 * Tests BellFilter, one bell section. setFrequency, q and setGain set its coefficients, and
 * processBell runs one sample through a caller-held State. Gains are measured from the output
 * itself: the filter is driven with a unit sine, and a sine and a cosine are fitted to the settled
 * second half. Two tests also compare coefficients directly, for the held centre frequency and for
 * the 0 dB section.
 */
#include "engine/BellFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Steady-state gain in dB of a filter at f, from a least-squares fit of a sine and a cosine at f to the
    second half of its response to a unit sine. */
double measuredGainDb (const BellFilter& filter, double fs, double f, double seconds = 1.0)
{
    BellFilter::State state;
    const int n = (int) (seconds * fs);
    // Sums for the normal equations of a two-term least-squares fit. a and b are the sine and
    // cosine amplitudes, and the gain is 20 log10 of sqrt(a² + b²).
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * pi * f * i / fs;
        const double y = filter.processBell (state, std::sin (phase));
        // The first half is skipped so the start-up transient does not bias the fit.
        if (i < n / 2)
            continue;
        const double s = std::sin (phase), c = std::cos (phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return 20.0 * std::log10 (std::sqrt (a * a + b * b));
}

BellFilter tuned (double fc, double fs, double q, double gainDb)
{
    BellFilter f;
    f.setFrequency (fc, fs);
    f.q = q;
    f.setGain (gainDb);
    return f;
}

struct BellCase
{
    // farBelow and farAbove are frequencies where the gain must be back to 0 dB within 0.02.
    double fs, fc, q, gainDb, farBelow, farAbove;
};
} // namespace

TEST (BellFilter, NeutralWhenConstructed)
{
    const BellFilter f;
    BellFilter::State s;
    for (double x : { 1.0, -0.5, 0.25, 1e-3 })
        EXPECT_EQ (f.processBell (s, x), x);
}

TEST (BellFilter, MeasuredGainIsTheSetGainAtTheCentreAndZeroFarAway)
{
    const BellCase cases[] = {
        { 48000, 1000, 1.1, -12, 20, 20000 }, { 48000, 1000, 1.1, 9, 20, 20000 },
        { 44100, 632.17, 8, -30, 30, 15000 }, { 96000, 3000, 1.4, -6, 50, 40000 },
        { 8000, 1000, 1.4, 12, 20, 3900 },    { 192000, 12000, 1.1, -22.5, 100, 90000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.fs << " Hz, centre " << c.fc << ", q " << c.q << ", " << c.gainDb);
        const auto f = tuned (c.fc, c.fs, c.q, c.gainDb);
        EXPECT_NEAR (measuredGainDb (f, c.fs, c.fc), c.gainDb, 0.01);
        // Two seconds for the low frequency, so the fitted half holds more cycles of the slow
        // sine.
        EXPECT_NEAR (measuredGainDb (f, c.fs, c.farBelow, 2.0), 0.0, 0.02);
        EXPECT_NEAR (measuredGainDb (f, c.fs, c.farAbove), 0.0, 0.02);
    }
}

TEST (BellFilter, ZeroDecibelsPassesTheInputBitForBit)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<double> x (4096);
    for (auto& v : x)
        v = d (rng);

    for (double q : { 0.5412, 0.6, 1.1, 8.0 })
        for (double fc : { 20.0, 1000.0, 23500.0 })
        {
            auto f = tuned (fc, 48000.0, q, -18.0);
            f.setGain (0.0);
            // The filter is tuned to -18 dB first, so setting 0 dB must leave no trace of the
            // earlier gain: m1 exactly 0 and every output equal to its input.
            EXPECT_EQ (f.m1, 0.0);

            BellFilter::State s;
            int mismatches = 0;
            for (double v : x)
                mismatches += f.processBell (s, v) != v;
            EXPECT_EQ (mismatches, 0) << "q " << q << ", centre " << fc;
        }
}

TEST (BellFilter, CentreIsHeldBelowHalfTheSampleRate)
{
    BellFilter f;
    f.setFrequency (12000.0, 22050.0);
    // 12000 Hz at 22050 Hz is above half the sample rate. The held g is tan(0.49π), so the centre
    // is held at 0.49 × fs.
    EXPECT_NEAR (f.g, std::tan (0.49 * pi), 1e-12 * f.g); // unheld it would be negative
    f.setFrequency (12000.0, 48000.0);
    EXPECT_NEAR (f.g, 1.0, 1e-15); // tan(pi / 4)
}

TEST (BellFilter, ZeroDecibelSectionIsTheSvfWithDampingOneOverQ)
{
    // At 0 dB the coefficients are those of a plain SVF section: k = 1/q.
    auto f = tuned (3307.5, 44100.0, 0.5412, 0.0);
    // g = tan(π × 3307.5 / 44100) = tan(0.075π). The damping term is 1 / 0.5412, that is, k = 1/q.
    const double g = std::tan (pi * 3307.5 / 44100.0);
    const double a1 = 1.0 / (1.0 + g * (g + 1.0 / 0.5412));
    EXPECT_DOUBLE_EQ (f.a1, a1);
    EXPECT_DOUBLE_EQ (f.a2, g * a1);
    EXPECT_DOUBLE_EQ (f.a3, g * g * a1);
}
