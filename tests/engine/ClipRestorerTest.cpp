/*
 * Checks the soft-clip restorer against hand-derived numbers, closed-form integrals and an
 * unoptimised step-by-step model. Each test prepares a restorer for a rate and channel count. It
 * then either feeds audio through process in chunks, or sets private state through the test-access
 * helpers and calls the estimator or the flatness measure directly. The free helpers give the
 * inverse clip, its antiderivative in double and long double, and a Simpson integral as
 * independent yardsticks. ModelRestorer repeats the per-sample path and the estimator run, so the
 * class's estimate, lift gain and output can be compared sample by sample, with the delayed
 * hand-over of each estimate modelled by a countdown.
 */
#include "engine/ClipRestorer.h"
#include "engine/FastLog2.h"

#include "support/EngineTestAccess.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using FftAccess = RealFftTestAccess;
using RestorerAccess = ClipRestorerTestAccess;

namespace
{
constexpr double twoPi = 6.283185307179586;
// The rates span all three FFT sizes the model picks: 4096 up to 50 kHz, 8192 up to 100 kHz and
// 16384 above. So 44.1 and 48 kHz, 96 and 100 kHz, and 192 kHz each land on a different size.
const double commonRates[] = { 44100.0, 48000.0, 96000.0, 100000.0, 192000.0 };

/** f_d, the inverse of the soft clip tanh(d y) / d. */
double inverseClip (double v, double d)
{
    // Finite only for |d v| < 1. At v = 1 and d = 0.98 it gives the de-clipped full-scale value
    // that bounds the finiteness test's output.
    return std::atanh (d * v) / d;
}

/** The antiderivative of f_d in its textbook form, written independently of the class. */
double referenceAntiderivative (double v, double d)
{
    // Differentiating gives d atanh(d v) + d²v/(1 - d²v²) - d²v/(1 - d²v²), all over d², which is
    // atanh(d v) / d. So F(b) - F(a) is the integral of f_d over [a, b]. F(0) = 0 since atanh(0)
    // and log(1) are both 0.
    return (d * v * std::atanh (d * v) + 0.5 * std::log (1.0 - d * d * v * v)) / (d * d);
}

/** F in extended precision, the yardstick for the rounding of the double version. */
long double preciseAntiderivative (long double v, long double d)
{
    // log1pl(-d²v²) keeps the log term accurate when d v is small, where 1 - d²v² would lose
    // digits. The wider type gives a reference finer than double rounding.
    return (d * v * atanhl (d * v) + 0.5L * log1pl (-d * d * v * v)) / (d * d);
}

/** Composite Simpson integral of f_d from a to b. */
double integrateInverseClip (double a, double b, double d)
{
    // The interval count must be even for Simpson's 1, 4, 2, ..., 2, 4, 1 weighting. The endpoints
    // carry weight 1 in the initial sum.
    constexpr int intervals = 20000;
    const double h = (b - a) / intervals;
    double sum = inverseClip (a, d) + inverseClip (b, d);
    // Odd interior points take weight 4 and even ones weight 2.
    for (int i = 1; i < intervals; ++i)
        sum += (i % 2 == 1 ? 4.0 : 2.0) * inverseClip (a + i * h, d);
    return sum * h / 3.0;
}

double liftLimit (double restore)
{
    // Restore scales a 6 dB cap into an amplitude ratio. Restore 1 gives 10^0.3 ≈ 1.9953, and
    // restore 0.5 gives 10^0.15 ≈ 1.4125.
    return std::pow (10.0, 6.0 * restore / 20.0);
}

/** Planar stereo (or mono) buffers with the pointer array process wants. */
struct Buffers
{
    // Every channel starts as zeros, and ptrs points at sample 0 of each channel until at is
    // called.
    explicit Buffers (int channels, int samples)
        : data ((size_t) channels, std::vector<double> ((size_t) samples, 0.0)), ptrs ((size_t) channels)
    {
        for (size_t c = 0; c < data.size(); ++c)
            ptrs[c] = data[c].data();
    }

    // Repoints every channel offset samples in and returns the same shared pointer array. The
    // returned pointers stay valid only until the next call to at moves them.
    double* const* at (int offset)
    {
        for (size_t c = 0; c < data.size(); ++c)
            ptrs[c] = data[c].data() + offset;
        return ptrs.data();
    }

    std::vector<std::vector<double>> data;
    std::vector<double*> ptrs;
};

/** Runs the whole buffer through the restorer in engine-sized chunks of 32 samples. */
void processInChunks (ClipRestorer& restorer, Buffers& buffers, double restore, bool character)
{
    // Channel 0's length stands for every channel's.
    const int total = (int) buffers.data[0].size();
    // The last chunk is shortened to what remains. For 4095 samples that is 127 chunks of 32 and
    // one of 31.
    for (int start = 0; start < total; start += 32)
        restorer.process (buffers.at (start), std::min (32, total - start), restore, character);
}

bool isFinite (double v)
{
    return std::isfinite (v);
}
} // namespace

//==============================================================================
struct DerivedRow
{
    // One rate's expected derived settings. hopMs is the hop in milliseconds. The two coefficients
    // are one-pole factors applied once per hop.
    double fs;
    int n, firstBin, lastBin, hop;
    double hopMs, estimateCoef, improvementCoef;
};

TEST (ClipRestorer, DerivedValuesAtCommonRates)
{
    // Traced through the model's formulas. At 48 kHz, n = 4096 gives a bin width of 11.72 Hz, so
    // firstBin = int(60 / 11.72) = 5, lastBin = int(16000 / 11.72) = 1365, and the hop of 2048
    // samples is 42.7 ms. The estimate coefficient is 1 - exp(-2 · 0.04267) = 0.0818, and dividing
    // the exponent by 1.2 gives 0.0686. At 100 kHz the bin width is 12.21 Hz, so 60 Hz falls at
    // bin 4.9 and firstBin is 4.
    const DerivedRow rows[] = {
        { 44100.0, 4096, 5, 1486, 2048, 46.4, 0.0887, 0.0745 },
        { 48000.0, 4096, 5, 1365, 2048, 42.7, 0.0818, 0.0686 },
        { 96000.0, 8192, 5, 1365, 4096, 42.7, 0.0818, 0.0686 },
        { 100000.0, 8192, 4, 1310, 4096, 41.0, 0.0787, 0.0660 },
        { 192000.0, 16384, 5, 1365, 8192, 42.7, 0.0818, 0.0686 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        ClipRestorer r;
        r.prepare (row.fs, 2);
        EXPECT_EQ (RestorerAccess::fftSize (r), row.n);
        ASSERT_NE (RestorerAccess::fft (r), nullptr);
        EXPECT_EQ (FftAccess::size (*RestorerAccess::fft (r)), row.n);
        EXPECT_EQ (RestorerAccess::firstBin (r), row.firstBin);
        EXPECT_EQ (RestorerAccess::lastBin (r), row.lastBin);
        EXPECT_EQ (RestorerAccess::fftSize (r) / 2, row.hop);
        // The hop time is checked from the FFT size itself, not from a stored hop.
        EXPECT_NEAR (1000.0 * (RestorerAccess::fftSize (r) / 2) / row.fs, row.hopMs, 0.05);
        EXPECT_NEAR (RestorerAccess::estimateCoef (r), row.estimateCoef, 5e-5);
        EXPECT_NEAR (RestorerAccess::improvementCoef (r), row.improvementCoef, 5e-5);

        // The window is the periodic Hann 0.5 - 0.5 cos(2πi / n). It is exactly 0 at i = 0, 1 at
        // n/2 and 0.5 at n/4, up to the rounding of cos(π/2).
        EXPECT_EQ (RestorerAccess::window (r).size(), (size_t) row.n);
        EXPECT_EQ (RestorerAccess::window (r)[0], 0.0);
        EXPECT_NEAR (RestorerAccess::window (r)[(size_t) row.n / 2], 1.0, 1e-15);
        EXPECT_NEAR (RestorerAccess::window (r)[(size_t) row.n / 4], 0.5, 1e-15);
        // A real FFT of n samples has n/2 + 1 bins, DC through Nyquist.
        EXPECT_EQ (RestorerAccess::spectrumRe (r).size(), (size_t) row.n / 2 + 1);
        // There is one ring per prepared channel, each a full FFT frame long.
        ASSERT_EQ (RestorerAccess::rings (r).size(), 2u);
        EXPECT_EQ (RestorerAccess::rings (r)[1].size(), (size_t) row.n);
    }
}

TEST (ClipRestorer, FlatnessBandStopsBelowNyquistAtLowRates)
{
    // 22050 Hz: 16 kHz lies beyond Nyquist, so the band ends one bin below it; 60 Hz is bin 11.1.
    ClipRestorer r;
    // At 22050 Hz the bin width is 5.38 Hz. 60 Hz gives bin 11, and 16000 Hz would be bin 2972, so
    // it is clamped to n/2 - 1 = 2047.
    r.prepare (22050.0, 1);
    EXPECT_EQ (RestorerAccess::fftSize (r), 4096);
    EXPECT_EQ (RestorerAccess::firstBin (r), 11);
    EXPECT_EQ (RestorerAccess::lastBin (r), 2047);
}

TEST (ClipRestorer, FollowersMoveWithTheirTimeConstants)
{
    for (double fs : commonRates)
    {
        SCOPED_TRACE (fs);
        ClipRestorer r;
        r.prepare (fs, 1);

        // A unit step held for 30 ms: a one-pole of time constant tau reaches 1 - exp(-t / tau).
        const int rise = (int) std::lround (0.03 * fs);
        Buffers step (1, rise);
        std::fill (step.data[0].begin(), step.data[0].end(), 1.0);
        r.process (step.at (0), rise, 0.0, false);
        EXPECT_NEAR (RestorerAccess::slowEnvelope (r), 1.0 - std::exp (-rise / (0.03 * fs)), 1e-12);
        EXPECT_NEAR (RestorerAccess::fastEnvelope (r), 1.0, 1e-12);
        // The hold takes the level at once, so it is exactly 1, not an approach to it.
        EXPECT_EQ (RestorerAccess::peakHold (r), 1.0);

        // Then 10 ms of silence: every follower releases from where it stood.
        const double slowBefore = RestorerAccess::slowEnvelope (r);
        const double fastBefore = RestorerAccess::fastEnvelope (r);
        // The releases are 8 ms for the fast follower and 150 ms for the slow one. The hold decays
        // by exp(-1 / (8 fs)) per sample from exactly 1.
        const int fall = (int) std::lround (0.01 * fs);
        Buffers silence (1, fall);
        r.process (silence.at (0), fall, 0.0, false);
        EXPECT_NEAR (RestorerAccess::fastEnvelope (r), fastBefore * std::exp (-fall / (0.008 * fs)), 1e-12);
        EXPECT_NEAR (RestorerAccess::slowEnvelope (r), slowBefore * std::exp (-fall / (0.15 * fs)), 1e-12);
        EXPECT_NEAR (RestorerAccess::peakHold (r), std::exp (-fall / (8.0 * fs)), 1e-12);
    }
}

//==============================================================================
TEST (ClipRestorer, RestoreOffPassesSignalBitExactAndFreezesEstimate)
{
    ClipRestorer r;
    r.prepare (48000.0, 2);

    // Character mode first, so the lift is away from 1 and there is state to keep.
    Buffers warm (2, 3000);
    for (int i = 0; i < 3000; ++i)
    {
        // Ten times quieter for the first 1500 samples, then full level. The jump makes the fast
        // follower outrun the slow one, so Character mode lifts the gain.
        warm.data[0][(size_t) i] = 0.8 * std::sin (twoPi * 300.0 * i / 48000.0) * (i > 1500 ? 1.0 : 0.1);
        // The right channel is the left inverted, so the shared level (the larger absolute value)
        // is the same for both channels.
        warm.data[1][(size_t) i] = -warm.data[0][(size_t) i];
    }
    processInChunks (r, warm, 1.0, true);
    ASSERT_NE (RestorerAccess::transientGain (r), 1.0);
    // A hand-set estimate that any estimator run would move. It must still be exactly 0.7 after
    // the restore-off passes.
    RestorerAccess::estimate (r) = 0.7;

    // With Restore at 0 the ring is not written and the hop is not counted, following the model's
    // r > 0 guard. So both counters must stand still.
    const int hopBefore = RestorerAccess::hopCounter (r);
    const int ringBefore = RestorerAccess::ringIndex (r);
    Buffers in (2, 5000);
    for (int i = 0; i < 5000; ++i)
    {
        // An impulse every 700 samples adds transients that an active lift would react to.
        in.data[0][(size_t) i] = 0.9 * std::sin (twoPi * 441.0 * i / 48000.0) + (i % 700 == 0 ? 0.1 : 0.0);
        in.data[1][(size_t) i] = 0.3 * std::sin (twoPi * 97.0 * i / 48000.0);
    }
    const auto original = in.data;

    for (bool character : { false, true })
    {
        in.data = original;
        processInChunks (r, in, 0.0, character);
        EXPECT_EQ (in.data, original);
        // After a call with Restore at 0 the gain is set back to 1, so no lift carries into the
        // next restored block.
        EXPECT_EQ (RestorerAccess::transientGain (r), 1.0);
        EXPECT_EQ (RestorerAccess::estimate (r), 0.7);
        EXPECT_EQ (RestorerAccess::hopCounter (r), hopBefore);
        EXPECT_EQ (RestorerAccess::ringIndex (r), ringBefore);
        // The followers run even while bypassed, so the hold follows the 0.9 sine.
        EXPECT_GT (RestorerAccess::peakHold (r), 0.85) << "the followers keep running";
        // previous keeps each channel's last input through the bypass, so the first restored
        // sample afterwards is de-clipped against its true predecessor.
        EXPECT_EQ (RestorerAccess::previous (r)[0], original[0].back());
    }
}

TEST (ClipRestorer, CleanWithoutEstimatePassesSignalBitExact)
{
    ClipRestorer r;
    r.prepare (48000.0, 2);

    // Heavily clipped material, but the estimator needs two runs (4096 samples) before any estimate.
    const int length = 4095;
    Buffers in (2, length);
    for (int i = 0; i < length; ++i)
    {
        // The first 100 samples are quiet, giving the followers an attack. In Clean mode both the
        // lift exponent and the de-clip depth scale with the estimate, which is 0 here. So the
        // gain stays at 1 and the output equals the input bit for bit.
        const double y = std::sin (twoPi * 220.0 * i / 48000.0) * (i < 100 ? 0.01 : 1.0);
        in.data[0][(size_t) i] = std::tanh (0.95 * y) / 0.95;
        in.data[1][(size_t) i] = 0.5 * in.data[0][(size_t) i];
    }
    const auto original = in.data;

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "after prepare" : "after reset");
        in.data = original;
        processInChunks (r, in, 1.0, false);
        EXPECT_EQ (in.data, original);
        EXPECT_EQ (RestorerAccess::transientGain (r), 1.0);
        EXPECT_EQ (RestorerAccess::estimate (r), 0.0);

        // Character mode changes the restorer's state; reset must bring back the neutral start.
        Buffers more = in;
        processInChunks (r, more, 1.0, true);
        // A non-zero estimate that reset must clear, since the second pass expects 0 again.
        RestorerAccess::estimate (r) = 0.5;
        r.reset();
        EXPECT_EQ (RestorerAccess::transientGain (r), 1.0);
        EXPECT_EQ (RestorerAccess::peakHold (r), 0.0);
        EXPECT_EQ (RestorerAccess::hopCounter (r), 0);
        // The two passes span 8190 samples, enough for three runs, so every depth had been
        // measured. reset must clear those flags as well.
        EXPECT_FALSE (RestorerAccess::measured (r)[3]);
    }
}

//==============================================================================
struct CharacterCase
{
    // restore is the Restore amount. presetEstimate is written into the restorer before
    // processing. expectedDepth is the de-clip depth the output is checked against.
    double restore;
    double presetEstimate;
    double expectedDepth;
};

TEST (ClipRestorer, CharacterDeclipsFromFirstSampleAtItsFloorDepth)
{
    // Depth is min(0.98, restore · max(0.9, estimate)). That gives 0.9 at estimate 0, 0.95 at
    // 0.95, min(0.98, 0.99) = 0.98, and 0.5 · 0.9 = 0.45.
    const CharacterCase cases[] = {
        { 1.0, 0.0, 0.9 },   // the floor of Character mode
        { 1.0, 0.95, 0.95 }, // a deeper estimate wins
        { 1.0, 0.99, 0.98 }, // but never beyond the cap
        { 0.5, 0.0, 0.45 },  // scaled by Restore
    };

    for (double fs : { 44100.0, 96000.0 })
    {
        for (const auto& tc : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << fs << " Hz, restore " << tc.restore << ", estimate " << tc.presetEstimate);
            ClipRestorer r;
            r.prepare (fs, 1);
            RestorerAccess::estimate (r) = tc.presetEstimate;
            const double d = tc.expectedDepth;
            const double limit = liftLimit (tc.restore);

            // DC of 0.5 from silence: the first sample steps from 0 to the held peak (antiderivative
            // branch), every later one sits exactly on the held peak (midpoint branch).
            const double a = 0.5;
            // The first call sees previous 0 and a hold that jumps to 0.5. So u = 1 and up = 0,
            // and the step's mean F(1) - F(0) takes the place of the straight-line mean 0.5. Later
            // calls have u = up = 1 and give a · f_d(1).
            double x = a;
            double* ptr[1] = { &x };
            r.process (ptr, 1, tc.restore, true);

            // The step's target is the cap: the fast/slow ratio on the first sample is about 100.
            const double gainAttack = 1.0 - std::exp (-1.0 / (0.0005 * fs));
            EXPECT_NEAR (RestorerAccess::transientGain (r), 1.0 + (limit - 1.0) * gainAttack, 1e-12);
            const double meanOverStep = referenceAntiderivative (1.0, d) - referenceAntiderivative (0.0, d);
            EXPECT_NEAR (x / RestorerAccess::transientGain (r), a + (meanOverStep - 0.5) * a, 1e-12);

            double maxGain = RestorerAccess::transientGain (r);
            for (int i = 1; i < 400; ++i)
            {
                x = a;
                r.process (ptr, 1, tc.restore, true);
                EXPECT_NEAR (x / RestorerAccess::transientGain (r), a * inverseClip (1.0, d), 1e-12)
                    << "sample " << i;
                maxGain = std::max (maxGain, RestorerAccess::transientGain (r));
                // The gain must stay within [1, cap] on every sample, not only at the end.
                ASSERT_LE (RestorerAccess::transientGain (r), limit);
                ASSERT_GE (RestorerAccess::transientGain (r), 1.0);
            }
            EXPECT_GT (maxGain, limit - 0.01) << "the attack is lifted up to the cap";
        }
    }
}

TEST (ClipRestorer, CharacterLiftNeverExceedsSixDecibels)
{
    ClipRestorer r;
    r.prepare (48000.0, 2);

    // Sharp attacks out of near silence, repeated: the largest possible fast/slow ratios.
    Buffers in (2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        // Bursts of 300 full-scale samples every 6000 over a 1e-4 floor. The sign flips every 20
        // samples, so each burst is a square wave at 1200 Hz.
        const double burst = (i % 6000) < 300 ? 1.0 : 1e-4;
        in.data[0][(size_t) i] = burst * ((i / 20) % 2 == 0 ? 1.0 : -1.0);
        in.data[1][(size_t) i] = 0.3 * in.data[0][(size_t) i];
    }
    double maxGain = 1.0;
    for (int start = 0; start < 48000; start += 32)
    {
        r.process (in.at (start), 32, 1.0, true);
        maxGain = std::max (maxGain, RestorerAccess::transientGain (r));
    }
    // The largest gain stays under the 6 dB cap but comes within 0.005 of it.
    EXPECT_LE (maxGain, liftLimit (1.0));
    EXPECT_GT (maxGain, 1.99);
    EXPECT_NEAR (liftLimit (1.0), 1.9952623149688795, 1e-15);
}

//==============================================================================
TEST (ClipRestorer, AntiderivativeIntegratesTheInverseClip)
{
    for (double d : { 0.05, 0.3, 0.66, 0.9, 0.98 })
    {
        SCOPED_TRACE (d);
        // F is anchored at F(0) = 0, so differences and single values can both be checked.
        EXPECT_NEAR (ClipRestorer::antiderivative (0.0, d), 0.0, 1e-15);
        // All spans keep |d v| < 1 for d up to 0.98, where F is finite.
        const double spans[][2] = { { 0.0, 1.0 }, { -1.0, 0.4 }, { -0.7, -0.2 }, { 0.5, 0.99 } };
        for (const auto& s : spans)
        {
            const double expected = integrateInverseClip (s[0], s[1], d);
            const double rise =
                ClipRestorer::antiderivative (s[1], d) - ClipRestorer::antiderivative (s[0], d);
            EXPECT_NEAR (rise, expected, 1e-10);
        }
        // The logarithms of 1 +- d v round to about 1e-16 whatever d is, and F divides by d^2.
        for (double v : { -1.0, -0.31, 0.0, 0.5, 1.0 })
            EXPECT_NEAR (ClipRestorer::antiderivative (v, d), (double) preciseAntiderivative (v, d),
                         1e-15 + 4e-16 / (d * d));
    }
}

TEST (ClipRestorer, DeclipBranchesAgreeWhereTheyMeet)
{
    for (double d : { 0.3, 0.8, 0.98 })
    {
        for (double mid : { -0.95, 0.0, 0.5, 0.95 })
        {
            SCOPED_TRACE (testing::Message() << "d " << d << ", midpoint " << mid);
            // Steps straddling the threshold of 1e-5: the difference quotient above it, the midpoint below.
            for (double step : { 0.999e-5, 1.001e-5, 2e-5 })
            {
                // The step is u - up, centred on mid. The branch switches on |u - up| > 1e-5.
                const double u = mid + 0.5 * step;
                const double up = mid - 0.5 * step;
                // The mean of f_d over a short step is f_d at its centre up to f''(m) step^2 / 24.
                EXPECT_NEAR (ClipRestorer::declipStep (u, up, d), inverseClip ((u + up) * 0.5, d), 2e-9);
            }
            // Steps of 0.9998e-5 and 1.0002e-5, one on each side of the switch. The two results
            // must agree, so there is no jump at the threshold.
            const double below = ClipRestorer::declipStep (mid + 0.4999e-5, mid - 0.4999e-5, d);
            const double above = ClipRestorer::declipStep (mid + 0.5001e-5, mid - 0.5001e-5, d);
            EXPECT_NEAR (above, below, 2e-9);
        }
    }

    // Either side of the threshold, each branch is exactly its own formula (they part by f'' step^2 / 24,
    // about 3e-10 and 1e-8 here, steep near the top of the curve).
    const double d = 0.98, mid = 0.95;
    // A step of 0.9e-5 is below the switch, so the result is f_d at the midpoint itself.
    EXPECT_NEAR (ClipRestorer::declipStep (mid + 0.45e-5, mid - 0.45e-5, d), inverseClip (mid, d), 1e-13);
    // A step of 5e-5 is above the switch, so the result is the difference quotient of F. The long
    // double reference isolates it from double rounding.
    const double u = mid + 2.5e-5, up = mid - 2.5e-5;
    EXPECT_NEAR (ClipRestorer::declipStep (u, up, d),
                 (double) ((preciseAntiderivative (u, d) - preciseAntiderivative (up, d)) / (u - up)), 1e-10);

    // A large step takes the difference quotient of the antiderivative exactly.
    EXPECT_NEAR (ClipRestorer::declipStep (0.9, -0.2, 0.8),
                 (referenceAntiderivative (0.9, 0.8) - referenceAntiderivative (-0.2, 0.8)) / 1.1, 1e-14);
}

TEST (ClipRestorer, ProcessUsesHeldPeakAndPreviousSample)
{
    // One channel with hand-set state: held peak 2, previous sample 0.4, no lift (slow above fast).
    ClipRestorer r;
    r.prepare (48000.0, 1);
    RestorerAccess::estimate (r) = 0.8;
    // With slow (10) above fast, the target is 1, so the gain stays at 1 and the output shows the
    // de-clip alone.
    RestorerAccess::slowEnvelope (r) = 10.0;
    RestorerAccess::peakHold (r) = 2.0;
    RestorerAccess::previous (r)[0] = 0.4;

    double x = 1.3;
    double* ptr[1] = { &x };
    r.process (ptr, 1, 1.0, false);

    // The level 1.3 is below the decayed hold 2 · holdDecay, so that product is the normaliser.
    const double h = 2.0 * RestorerAccess::holdDecay (r);
    const double u = 1.3 / h, up = 0.4 / h;
    const double g = (referenceAntiderivative (u, 0.8) - referenceAntiderivative (up, 0.8)) / (u - up);
    EXPECT_EQ (RestorerAccess::transientGain (r), 1.0);
    EXPECT_NEAR (x, 1.3 + (g - (u + up) * 0.5) * h, 1e-13);
    EXPECT_EQ (RestorerAccess::previous (r)[0], 1.3);

    // Beyond the held peak the normalised values clamp and the excess passes unchanged.
    RestorerAccess::peakHold (r) = 20.0;
    RestorerAccess::previous (r)[0] = 30.0;
    x = 25.0;
    r.process (ptr, 1, 1.0, false);
    EXPECT_NEAR (x, 25.0 + (inverseClip (1.0, 0.8) - 1.0) * 25.0, 1e-12);
}

//==============================================================================
namespace
{
enum class Tone
{
    sine,
    harmonic
};

// Returns a sample at time t in seconds.
double toneSample (Tone tone, double t)
{
    if (tone == Tone::sine)
        return std::sin (twoPi * 441.0 * t);
    // Three harmonics of 200 Hz; their sum peaks a little below 1.5.
    return (std::sin (twoPi * 200.0 * t) + 0.5 * std::sin (twoPi * 400.0 * t + 0.3) +
            0.25 * std::sin (twoPi * 600.0 * t + 1.1)) /
           1.5;
}

/** Soft-clips the tone at depth d (d = 0 leaves it clean) after normalising it to a peak of 1, feeds it
    in Clean mode at Restore 100 % on the louder of two channels, and returns the estimates after 80 and
    after 100 estimator runs. */
std::pair<double, double> estimateFor (Tone tone, double d)
{
    constexpr double fs = 48000.0;
    // A tenth of a second spans 20 whole periods of the 200 Hz fundamental, enough to find the
    // sampled peak used to normalise.
    double peak = 0.0;
    for (int i = 0; i < 4800; ++i)
        peak = std::max (peak, std::abs (toneSample (tone, i / fs)));

    ClipRestorer r;
    r.prepare (fs, 2);
    Buffers chunk (2, 32);
    long index = 0;
    double at80 = 0.0;
    // 100 runs, each a hop of 2048 samples fed as 64 chunks of 32.
    for (int run = 1; run <= 100; ++run)
    {
        for (int c = 0; c < 2048 / 32; ++c)
        {
            for (int i = 0; i < 32; ++i, ++index)
            {
                const double y = toneSample (tone, index / fs) / peak;
                // tanh(d y) / d keeps unit gain for small signals and squashes the peak to tanh(d)
                // / d.
                const double clipped = d > 0.0 ? std::tanh (d * y) / d : y;
                // The quiet channel never reaches half the held peak: only the loud one can give an estimate.
                chunk.data[0][(size_t) i] = 0.3 * clipped;
                chunk.data[1][(size_t) i] = clipped;
            }
            r.process (chunk.at (0), 32, 1.0, false);
        }
        if (run == 80)
            at80 = RestorerAccess::estimate (r);
    }
    return { at80, RestorerAccess::estimate (r) };
}
} // namespace

TEST (ClipRestorer, EstimatorFollowsClippingDepth)
{
    for (Tone tone : { Tone::sine, Tone::harmonic })
    {
        const std::string name = tone == Tone::sine ? "sine" : "harmonic";
        SCOPED_TRACE (name);
        double last = -1.0;
        for (double d : { 0.0, 0.5, 0.8, 0.95 })
        {
            const auto [at80, settled] = estimateFor (tone, d);
            const std::string key = name + "_d" + std::to_string ((int) std::lround (100 * d));
            // Records the settled estimate in the test report for each tone and depth.
            RecordProperty (key, std::to_string (settled));
            SCOPED_TRACE (testing::Message() << "d " << d << ": estimate " << settled);
            // Within 0.03 of the value 20 runs earlier, so the estimate has stopped moving.
            EXPECT_NEAR (settled, at80, 0.03) << "settled";
            if (d == 0.0)
            {
                EXPECT_LT (settled, 0.01) << "unclipped material shows no clipping";
            }
            else
            {
                EXPECT_GT (settled, last) << "deeper clipping, larger estimate";
            }
            if (d >= 0.8)
            {
                EXPECT_GT (settled, 0.5);
            }
            // The estimate never overshoots the true depth by more than 0.05.
            EXPECT_LT (settled, d + 0.05);
            last = settled;
        }
    }
}

//==============================================================================
namespace
{
/** A restorer at 48 kHz, mono, with a loud sine of the given amplitude in its ring. */
void loadSineFrame (ClipRestorer& r, double amplitude)
{
    r.prepare (48000.0, 1);
    // A hold of 1 makes the frame equal to the ring values. The prepare call has just set the ring
    // index to 0, so the frame starts at ring sample 0.
    RestorerAccess::peakHold (r) = 1.0;
    for (int i = 0; i < RestorerAccess::fftSize (r); ++i)
        RestorerAccess::rings (r)[0][(size_t) i] = amplitude * std::sin (twoPi * 441.0 * i / 48000.0);
}
} // namespace

TEST (ClipRestorer, EstimatorSkipsQuietFrames)
{
    struct Case
    {
        double peakHold, amplitude;
        bool measures;
    };
    // The estimator needs a frame peak of at least half the hold and a hold of at least 1e-4. Each
    // pair sits just on either side of one of these limits.
    const Case cases[] = {
        { 1.0, 0.49, false }, // frame peak under half the held peak
        { 1.0, 0.51, true },
        { 0.9e-4, 0.9e-4, false }, // held peak too low
        { 1.1e-4, 1.1e-4, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.peakHold << " " << c.amplitude);
        ClipRestorer r;
        loadSineFrame (r, c.amplitude);
        RestorerAccess::peakHold (r) = c.peakHold;
        r.updateEstimate();
        // One run measures only the first four trial depths, 1 through 4.
        for (int j = 0; j <= 4; ++j)
            EXPECT_EQ (RestorerAccess::measured (r)[j], c.measures) << j;
        for (int j = 5; j < ClipRestorer::numDepths; ++j)
            EXPECT_FALSE (RestorerAccess::measured (r)[j]) << j;
        // The cursor ends on the last depth measured, 4, or stays at 0 when the frame is skipped.
        EXPECT_EQ (RestorerAccess::trialCursor (r), c.measures ? 4 : 0);
        EXPECT_EQ (RestorerAccess::estimate (r), 0.0) << "no estimate until every depth is measured";
    }
}

TEST (ClipRestorer, EstimatorChoosesDepthWithRefinementAndConfidence)
{
    // The run measures depths 1..4 on an unclipped sine, which makes them worse than the baseline; the
    // entries 5..8 are set here and stay as they are, so the choice among them is known in advance.
    struct Case
    {
        const char* what;
        double i5, i6, i7, i8;
        // Expected target, traced from the model's trial depths (0.86, 0.92, 0.96, 0.99 for depths
        // 5 to 8). In the parabolic case the three neighbours -1, -2, -1.5 give den = 1.5 and w =
        // 0.25 / 1.5 = 1/6, so depth is 0.92 + (1/6) · 0.04. At a 0.075 dB drop q = 0.25, and the
        // smoothstep gives 0.0625 · 2.5 = 0.15625.
        double expectedTarget; // confidence times depth
    };
    const Case cases[] = {
        { "last depth strictly best", 0.0, -5.0, 0.0, -5.5, 0.99 },
        { "a tie keeps the earlier depth", 0.0, -5.0, 0.0, -5.0, 0.92 },
        { "parabolic refinement", -1.0, -2.0, -1.5, 0.0, 0.92 + (1.0 / 6.0) * 0.04 },
        { "refinement towards the shallower side", -1.5, -2.0, -1.0, 0.0, 0.92 - (1.0 / 6.0) * 0.06 },
        { "equal improvements keep the earliest depth", -5.0, -5.0, -5.0, -5.0, 0.86 + 0.5 * 0.06 },
        { "smoothstep confidence at a 0.075 dB drop", 0.0, -0.075, 0.0, 0.0, 0.15625 * 0.92 },
        { "no confidence at 0.05 dB", 0.0, -0.05, 0.0, 0.0, 0.0 },
        { "a tiny estimate is flushed to zero", 0.0, -0.0505, 0.0, 0.0, 7.475e-5 * 0.92 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClipRestorer r;
        loadSineFrame (r, 0.9);
        // Marking every depth measured makes the run's own depths 1 to 4 smoothed from 0, so only
        // they change and stay positive.
        for (bool& m : RestorerAccess::measured (r))
            m = true;
        RestorerAccess::improvement (r)[5] = c.i5;
        RestorerAccess::improvement (r)[6] = c.i6;
        RestorerAccess::improvement (r)[7] = c.i7;
        RestorerAccess::improvement (r)[8] = c.i8;
        r.updateEstimate();

        for (int j = 1; j <= 4; ++j)
            EXPECT_GT (RestorerAccess::improvement (r)[j], 0.0) << j;
        // The estimate starts at 0, so one run moves it by the per-hop coefficient times the
        // target.
        const double coef = 1.0 - std::exp (-2.0 * 2048.0 / 48000.0);
        const double expected = c.expectedTarget * coef;
        // Results under 1e-4 are set to exactly 0. For the tiny case that is 7.475e-5 · 0.92 ·
        // 0.0818 ≈ 5.6e-6.
        if (expected < 1e-4)
            EXPECT_EQ (RestorerAccess::estimate (r), 0.0);
        else
            EXPECT_NEAR (RestorerAccess::estimate (r), expected, 1e-12);
    }
}

TEST (ClipRestorer, FlatnessOfKnownSpectra)
{
    for (double fs : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        ClipRestorer r;
        r.prepare (fs, 1);
        const int n = RestorerAccess::fftSize (r);
        // The band is counted inclusively, firstBin through lastBin.
        const double bands = RestorerAccess::lastBin (r) - RestorerAccess::firstBin (r) + 1;

        // A cosine on bin 100 under the periodic Hann window fills bins 99..101 with magnitudes in the
        // ratio 1 : 2 : 1, so (mean magnitude)^2 / mean power = (4 / M^2) / (1.5 / M) = 8 / (3 M).
        for (int i = 0; i < n; ++i)
            RestorerAccess::frame (r)[(size_t) i] = 0.8 * std::cos (twoPi * 100.0 * i / n);
        // Converted to dB with 10 log10, giving the flatness of the known three-bin spectrum.
        EXPECT_NEAR (r.measureFlatness (0.0), 10.0 * std::log10 (8.0 / (3.0 * bands)), 1e-4);

        // A trial depth measures the frame de-clipped by f_d.
        std::vector<double> raw (RestorerAccess::frame (r));
        for (int i = 0; i < n; ++i)
            raw[(size_t) i] =
                std::tanh (0.9 * std::sin (twoPi * 37.3 * i / n) + 0.2 * std::sin (twoPi * 211.0 * i / n));
        RestorerAccess::frame (r) = raw;
        // The trial at depth 0.66 must match the flatness of the frame after applying f_0.66
        // directly, to within 1e-3 dB.
        const double trial = r.measureFlatness (0.66);
        for (auto& v : RestorerAccess::frame (r))
            v = inverseClip (v, 0.66);
        EXPECT_NEAR (trial, r.measureFlatness (0.0), 1e-3);

        // Silence stays finite: 10 log10 of 1e-300.
        std::fill (RestorerAccess::frame (r).begin(), RestorerAccess::frame (r).end(), 0.0);
        // Both the magnitude and power sums are 0. The 1e-300 guards make the ratio 1e-300 instead
        // of 0/0.
        EXPECT_NEAR (r.measureFlatness (0.0), -3000.0, 1e-3);
    }
}

TEST (ClipRestorer, EstimatorPicksLoudestChannelFromEveryEighthSample)
{
    // Channel energies are compared on every eighth stored sample only; the frame then takes every sample
    // of the chosen channel, so the measured improvements show which channel won.
    auto sine = [] (int i, double a) { return a * std::sin (twoPi * 441.0 * i / 48000.0); };
    struct Case
    {
        const char* what;
        double onEighth0, between0, onEighth1, between1;
        // The amplitude of each channel on samples whose index is a multiple of 8, and on all
        // others. winner is the channel whose ring should feed the frame.
        int winner;
    };
    const Case cases[] = {
        { "louder on every eighth sample, quieter overall", 0.9, 0.9, 0.95, 0.1, 1 },
        { "a tie on every eighth sample keeps the first channel", 0.9, 0.2, 0.9, 0.9, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClipRestorer stereo;
        stereo.prepare (48000.0, 2);
        RestorerAccess::peakHold (stereo) = 1.0;
        // A mono restorer loaded with the expected winner's ring. Its improvements are the
        // reference that must match exactly.
        ClipRestorer alone;
        alone.prepare (48000.0, 1);
        RestorerAccess::peakHold (alone) = 1.0;
        for (int i = 0; i < RestorerAccess::fftSize (stereo); ++i)
        {
            const bool eighth = i % 8 == 0;
            RestorerAccess::rings (stereo)[0][(size_t) i] = sine (i, eighth ? c.onEighth0 : c.between0);
            RestorerAccess::rings (stereo)[1][(size_t) i] = sine (i, eighth ? c.onEighth1 : c.between1);
            RestorerAccess::rings (alone)[0][(size_t) i] =
                RestorerAccess::rings (stereo)[(size_t) c.winner][(size_t) i];
        }
        stereo.updateEstimate();
        alone.updateEstimate();
        for (int j = 1; j <= 4; ++j)
        {
            ASSERT_TRUE (RestorerAccess::measured (stereo)[j]);
            // Exact equality holds only if the stereo frame was built from the same ring, since
            // the arithmetic is identical.
            EXPECT_EQ (RestorerAccess::improvement (stereo)[j], RestorerAccess::improvement (alone)[j]) << j;
        }
    }
}

TEST (ClipRestorer, ImprovementsAreSmoothedAfterTheFirstMeasurement)
{
    ClipRestorer first, later;
    loadSineFrame (first, 0.9);
    loadSineFrame (later, 0.9);
    // Depth 2 already has a value of 10 in later, so its new measurement is blended in rather than
    // taken raw.
    RestorerAccess::measured (later)[2] = true;
    RestorerAccess::improvement (later)[2] = 10.0;
    first.updateEstimate();
    later.updateEstimate();

    const double v = RestorerAccess::improvement (first)[2]; // the first measurement is taken as it is
    // Improvements are smoothed per hop with 1.2 times the estimate's time constant.
    const double coef = 1.0 - std::exp (-2.0 * 2048.0 / 48000.0 / 1.2);
    EXPECT_NEAR (RestorerAccess::improvement (later)[2], 10.0 + (v - 10.0) * coef, 1e-12);
    // Depth 1 was unmeasured in both restorers, so both took the same raw value.
    EXPECT_EQ (RestorerAccess::improvement (later)[1], RestorerAccess::improvement (first)[1]);
}

TEST (ClipRestorer, LiftTargetFollowsEnvelopeRatio)
{
    // Silence after a level of 1 on the slow follower and 1.2 on the fast one: both release for one sample
    // and the target is (fast / slow)^e, e = 0.8 r in Character and 0.5 min(1, 2 estimate) r in Clean.
    struct Case
    {
        bool character;
        double restore, estimate, exponent;
    };
    const Case cases[] = {
        { true, 1.0, 0.0, 0.8 },  { true, 0.5, 0.3, 0.4 },  { false, 0.8, 0.3, 0.24 },
        { false, 1.0, 0.7, 0.5 }, { false, 1.0, 0.0, 0.0 },
    };
    for (double fs : { 44100.0, 192000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, character " << c.character << ", restore "
                                             << c.restore << ", estimate " << c.estimate);
            ClipRestorer r;
            r.prepare (fs, 1);
            RestorerAccess::estimate (r) = c.estimate;
            RestorerAccess::slowEnvelope (r) = 1.0;
            RestorerAccess::fastEnvelope (r) = 1.2;
            // Silence: the hold is 0, or the depth is 0 in Clean mode with no estimate, so the
            // sample stays 0 whatever the gain.
            double x = 0.0;
            double* ptr[1] = { &x };
            r.process (ptr, 1, c.restore, c.character);

            // Both followers release for the one silent sample before the target is formed.
            const double fast = 1.2 * std::exp (-1.0 / (0.008 * fs));
            const double slow = std::exp (-1.0 / (0.15 * fs));
            const double target = std::pow (fast / slow, c.exponent);
            const double gainAttack = 1.0 - std::exp (-1.0 / (0.0005 * fs));
            EXPECT_NEAR (RestorerAccess::transientGain (r), 1.0 + (target - 1.0) * gainAttack, 1e-12);
            EXPECT_EQ (x, 0.0);

            // Once the fast follower falls below the slow one the gain releases towards 1.
            const double before = RestorerAccess::transientGain (r);
            // Fast below slow makes the target 1, so the gain moves down with the 5 ms release.
            RestorerAccess::fastEnvelope (r) = 0.5;
            r.process (ptr, 1, c.restore, c.character);
            const double gainRelease = 1.0 - std::exp (-1.0 / (0.005 * fs));
            EXPECT_NEAR (RestorerAccess::transientGain (r), before + (1.0 - before) * gainRelease, 1e-12);
        }
    }
}

//==============================================================================
TEST (ClipRestorer, StaysFiniteOnExtremeSignalsAtEveryRate)
{
    enum Signal
    {
        square,
        dc,
        negativeDc,
        impulses,
        silence
    };
    for (double fs : commonRates)
    {
        for (Signal s : { square, dc, negativeDc, impulses, silence })
        {
            for (bool character : { false, true })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, signal " << s << ", character " << character);
                ClipRestorer r;
                r.prepare (fs, 2);
                // Three FFT lengths are six hops, enough for every depth to be measured and
                // estimates to form.
                const int length = 3 * RestorerAccess::fftSize (r);
                Buffers in (2, length);
                for (int i = 0; i < length; ++i)
                {
                    double v = 0.0;
                    if (s == square)
                        v = (i / 50) % 2 == 0 ? 1.0 : -1.0;
                    else if (s == dc)
                        v = 1.0;
                    else if (s == negativeDc)
                        v = -1.0;
                    else if (s == impulses)
                        v = i % 997 == 0 ? 1.0 : 0.0;
                    in.data[0][(size_t) i] = v;
                    // The right channel is the left inverted, testing opposite polarities in one
                    // run.
                    in.data[1][(size_t) i] = -v;
                }
                processInChunks (r, in, 1.0, character);

                bool finite = true;
                double largest = 0.0;
                for (const auto& channel : in.data)
                    for (double v : channel)
                    {
                        finite = finite && isFinite (v);
                        largest = std::max (largest, std::abs (v));
                    }
                EXPECT_TRUE (finite);
                // f_d(1) at the deepest de-clip, times the largest lift.
                EXPECT_LE (largest, inverseClip (1.0, 0.98) * liftLimit (1.0) + 1e-12);
                EXPECT_TRUE (isFinite (RestorerAccess::estimate (r)));
                EXPECT_GE (RestorerAccess::estimate (r), 0.0);
                // 0.99 is the deepest depth the estimator can pick.
                EXPECT_LE (RestorerAccess::estimate (r), 0.99);
                for (double imp : RestorerAccess::improvement (r))
                    EXPECT_TRUE (isFinite (imp));
                EXPECT_GE (RestorerAccess::transientGain (r), 1.0);
                EXPECT_LE (RestorerAccess::transientGain (r), liftLimit (1.0));
                if (s == silence)
                {
                    // With a zero hold the de-clip is skipped, and 0 times any gain stays 0.
                    EXPECT_EQ (in.data[0], std::vector<double> ((size_t) length, 0.0));
                }
            }
        }
    }
}

TEST (ClipRestorer, ProcessAllocatesNothingAfterPrepare)
{
    ClipRestorer r;
    r.prepare (48000.0, 2);
    Buffers in (2, 6 * RestorerAccess::fftSize (r));
    for (size_t i = 0; i < in.data[0].size(); ++i)
    {
        in.data[0][i] = std::tanh (0.9 * std::sin (twoPi * 200.0 * (double) i / 48000.0)) / 0.9;
        in.data[1][i] = 0.7 * in.data[0][i];
    }

    // Allocations are counted from here on. They include reset and four full passes in both modes.
    pelr::test::ScopedAllocationCounter counter;
    processInChunks (r, in, 0.5, false);
    processInChunks (r, in, 1.0, true);
    processInChunks (r, in, 0.0, true);
    r.reset();
    processInChunks (r, in, 1.0, false);
    EXPECT_EQ (counter.count(), 0u);
    // Proof that the counted section reached a completed estimator run with every depth measured.
    EXPECT_TRUE (RestorerAccess::measured (r)[8]) << "the estimator ran inside the counted section";
}

//==============================================================================
namespace
{
/** A step-by-step model of the restorer, unoptimised, with the antiderivative in its textbook form: it guards
    the optimised class against drift, which must agree with it sample by sample. Each estimator run is done
    whole at its hop; the estimate it gives is first used delay samples of Restore later (0: at once). */
class ModelRestorer
{
public:
    // Without a delay, each run's estimate is used at once. Otherwise it is used delay samples
    // later.
    ModelRestorer (double rate, int channels, int delaySamples = 0)
        : delay (delaySamples), fs (rate), numChannels (channels),
          n (rate <= 50000.0 ? 4096 : (rate <= 100000.0 ? 8192 : 16384)), fft (n),
          previous ((size_t) channels, 0.0), rings ((size_t) channels, std::vector<double> ((size_t) n, 0.0)),
          window ((size_t) n), frame ((size_t) n), trial ((size_t) n), re ((size_t) n / 2 + 1),
          im ((size_t) n / 2 + 1)
    {
        // Turns a time constant in seconds into a per-sample one-pole coefficient. At 48 kHz, 8 ms
        // gives 1 - exp(-1 / 384) ≈ 0.0026.
        const auto coef = [this] (double tau) { return 1.0 - std::exp (-1.0 / (tau * fs)); };
        fastAttack = coef (0.0003);
        fastRelease = coef (0.008);
        slowAttack = coef (0.03);
        slowRelease = coef (0.15);
        // A multiplier, not a coefficient. The hold shrinks by this factor each sample unless the
        // level exceeds it.
        holdDecay = std::exp (-1.0 / (8.0 * fs));
        gainAttack = coef (0.0005);
        gainRelease = coef (0.005);
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / n);
        // The band runs from 60 Hz, but no lower than bin 2, to 16 kHz, but no higher than one bin
        // below Nyquist.
        firstBin = std::max (2, int (60.0 / (fs / n)));
        lastBin = std::min (int (16000.0 / (fs / n)), n / 2 - 1);
        const double hopSeconds = (n / 2) / fs;
        estimateCoef = 1.0 - std::exp (-2.0 * hopSeconds);
        improvementCoef = 1.0 - std::exp (-2.0 * hopSeconds / 1.2);
    }

    void process (double* const* x, int count, double r, bool character)
    {
        for (int i = 0; i < count; ++i)
        {
            // The ring and the hop only advance while Restore is on, so restore-off stretches
            // leave the estimator's schedule and data frozen.
            if (r > 0.0)
            {
                for (int c = 0; c < numChannels; ++c)
                    rings[(size_t) c][(size_t) ringIndex] = x[c][i];
                ringIndex = (ringIndex + 1) % n;
                // A pending estimate is handed over when its countdown reaches 0. That happens
                // delay samples after the run that produced it, before any later run can replace
                // it.
                if (countdown > 0 && --countdown == 0)
                    estimate = nextEstimate;
                if (++hopCounter == n / 2)
                {
                    hopCounter = 0;
                    updateEstimate();
                }
            }

            // One level, the largest absolute sample across channels, drives all three followers.
            // So the lift and the hold are shared by every channel.
            double level = 0.0;
            for (int c = 0; c < numChannels; ++c)
                level = std::max (level, std::abs (x[c][i]));
            fast += (level - fast) * (level > fast ? fastAttack : fastRelease);
            slow += (level - slow) * (level > slow ? slowAttack : slowRelease);
            hold = std::max (hold * holdDecay, level);
            // Values under 1e-20 become exactly 0, so silence brings the followers to 0 instead of
            // decaying forever.
            for (double* v : { &fast, &slow, &hold })
                if (*v < 1e-20)
                    *v = 0.0;

            // Bypass: only previous is updated and the sample is left untouched.
            if (r <= 0.0)
            {
                for (int c = 0; c < numChannels; ++c)
                    previous[(size_t) c] = x[c][i];
                continue;
            }

            // The lift exponent is 0.8 r in Character mode and 0.5 min(1, 2 estimate) r in Clean.
            // So Clean lifts only once the estimator has found clipping.
            const double e = (character ? 0.8 : 0.5 * std::min (1.0, 2.0 * estimate)) * r;
            double target = 1.0;
            // The lift applies only on attacks (fast above slow) with a slow level above 1e-6. It
            // is capped at 6 r dB.
            if (e > 0.0 && fast > slow && slow > 1e-6)
                target = std::min (std::pow (fast / slow, e), std::pow (10.0, 6.0 * r / 20.0));
            gain += (target - gain) * (target > gain ? gainAttack : gainRelease);

            // Character mode never de-clips shallower than 0.9 r. Both modes are capped at 0.98 so
            // f_d stays finite at |u| = 1.
            const double d = std::min (0.98, r * (character ? std::max (0.9, estimate) : estimate));
            for (int c = 0; c < numChannels; ++c)
            {
                const double in = x[c][i];
                const double p = previous[(size_t) c];
                // previous is updated before the bypass check, so each sample always has its true
                // predecessor.
                previous[(size_t) c] = in;
                // The de-clip is skipped when the depth is negligible or the hold is too small to
                // normalise by.
                if (!(d > 0.001 && hold > 1e-6))
                {
                    x[c][i] = in * gain;
                    continue;
                }
                // Normalising by the hold and clamping to [-1, 1] keeps |d u| below 1.
                const double u = std::clamp (in / hold, -1.0, 1.0);
                const double up = std::clamp (p / hold, -1.0, 1.0);
                // The mean of f_d over the step from up to u. Tiny steps use the midpoint value,
                // where the difference quotient would cancel badly.
                const double g =
                    std::abs (u - up) > 1e-5
                        ? (referenceAntiderivative (u, d) - referenceAntiderivative (up, d)) / (u - up)
                        : inverseClip ((u + up) / 2.0, d);
                // The straight-line mean (u + up) / 2 is swapped for the mean of f_d, then scaled
                // back by the hold. For u = up = 0.5 and d = 0.8, g = atanh(0.4) / 0.8 ≈ 0.5296,
                // so the output gains 0.0296 · hold before the lift.
                x[c][i] = (in + (g - (u + up) / 2.0) * hold) * gain;
            }
        }
        if (r <= 0.0)
            gain = 1.0;
    }

    // Public so the comparison tests can read the estimate and gain after each block.
    double estimate = 0.0;
    double gain = 1.0;

private:
    // Windows the frame, de-clipped at the trial depth, and measures the band's (sum of
    // magnitudes)² over (bin count × sum of powers) in dB. That is the squared mean magnitude over
    // the mean power, at most 0 dB, with lower values for peakier spectra.
    double flatness (double depth)
    {
        for (int i = 0; i < n; ++i)
        {
            const double v = frame[(size_t) i];
            // Depth 0 measures the frame as it is. Otherwise it is a difference of the logs of 1 ±
            // depth v, which the known-spectra test checks against applying f_d directly.
            const double f = depth <= 0.0 ? v
                                          : (0.34657359027997264 / depth) *
                                                (fastLog2 (1.0 + depth * v) - fastLog2 (1.0 - depth * v));
            trial[(size_t) i] = window[(size_t) i] * f;
        }
        fft.forwardReal (trial.data(), re.data(), im.data());
        double power = 0.0, magnitude = 0.0;
        for (int k = firstBin; k <= lastBin; ++k)
        {
            power += re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k];
            magnitude += std::hypot (re[(size_t) k], im[(size_t) k]);
        }
        const double m = lastBin - firstBin + 1;
        return 3.010299956639812 * fastLog2 (1e-300 + magnitude * magnitude / (m * power + 1e-300));
    }

    void updateEstimate()
    {
        // No run when the hold is below 1e-4. The cursor and flags stay as they were.
        if (hold < 1e-4)
            return;
        // The loudest channel is chosen by the energy of every eighth ring sample. The strict
        // comparison keeps the earlier channel on a tie, and the -1 start makes channel 0 win in
        // silence.
        int loudest = 0;
        double loudestSum = -1.0;
        for (int c = 0; c < numChannels; ++c)
        {
            double sum = 0.0;
            for (int i = 0; i < n; i += 8)
                sum += rings[(size_t) c][(size_t) i] * rings[(size_t) c][(size_t) i];
            if (sum > loudestSum)
            {
                loudestSum = sum;
                loudest = c;
            }
        }
        // Starting at ringIndex, the next write position, puts the samples in order from oldest to
        // newest.
        double framePeak = 0.0;
        for (int i = 0; i < n; ++i)
        {
            frame[(size_t) i] =
                std::clamp (rings[(size_t) loudest][(size_t) ((ringIndex + i) % n)] / hold, -1.0, 1.0);
            framePeak = std::max (framePeak, std::abs (frame[(size_t) i]));
        }
        // Frames that never reach half the hold are skipped, so quiet passages do not feed the
        // improvements.
        if (framePeak < 0.5)
            return;

        const double base = flatness (0.0);
        // Four depths per run. The cursor cycles 1, 2, 3, 4 on one run and 5, 6, 7, 8 on the next,
        // then wraps to 1 since 8 % 8 + 1 = 1.
        for (int t = 0; t < 4; ++t)
        {
            const int j = cursor % 8 + 1;
            cursor = j;
            const double v = flatness (ClipRestorer::trialDepths[j]) - base;
            // A depth's first measurement is taken raw, and later ones are smoothed toward the new
            // value.
            improvement[j] = measured[j] ? improvement[j] + (v - improvement[j]) * improvementCoef : v;
            measured[j] = true;
        }
        // Slot 0 is the untouched frame with 0 improvement by definition. It gives depth 1 a left
        // neighbour for the refinement.
        measured[0] = true;
        improvement[0] = 0.0;
        // No estimate until every depth has been measured at least once.
        for (int j = 1; j < 9; ++j)
            if (!measured[j])
                return;

        // The search covers slots 0 to 7, keeping the earliest on a tie. Slot 8 is checked
        // separately because it has no right neighbour.
        int best = 0;
        for (int j = 1; j < 8; ++j)
            if (improvement[j] < improvement[best])
                best = j;
        double depth = ClipRestorer::trialDepths[best];
        // Only a strictly better slot 8 wins, and it gets depth 0.99 without refinement.
        if (improvement[8] < improvement[best])
        {
            best = 8;
            depth = 0.99;
        }
        else if (best > 0)
        {
            // The curvature through the best slot and its neighbours. It must be positive, a true
            // minimum, for the vertex to be used.
            const double den = improvement[best - 1] - 2.0 * improvement[best] + improvement[best + 1];
            if (den > 1e-9)
            {
                // The parabola's vertex offset, clamped to half a slot. The depth moves |w| of the
                // way toward the neighbour on that side.
                const double w =
                    std::clamp (0.5 * (improvement[best - 1] - improvement[best + 1]) / den, -0.5, 0.5);
                depth += std::abs (w) * (ClipRestorer::trialDepths[w > 0.0 ? best + 1 : best - 1] - depth);
            }
        }
        // Confidence is 0 up to a 0.05 dB drop and 1 from 0.15 dB, with a smoothstep between. So
        // weak improvements give no estimate.
        const double q = std::clamp ((-improvement[best] - 0.05) / 0.1, 0.0, 1.0);
        // A one-pole step per run toward confidence times depth.
        nextEstimate = estimate + (q * q * (3.0 - 2.0 * q) * depth - estimate) * estimateCoef;
        if (nextEstimate < 1e-4)
            nextEstimate = 0.0;
        // With a delay, the result waits in nextEstimate until the countdown hands it over.
        countdown = delay;
        if (delay == 0)
            estimate = nextEstimate;
    }

    // Samples between a run and the first use of its estimate.
    int delay;
    int countdown = 0;
    double nextEstimate = 0.0;
    double fs;
    int numChannels, n;
    RealFft fft;
    std::vector<double> previous;
    std::vector<std::vector<double>> rings;
    std::vector<double> window, frame, trial, re, im;
    double fastAttack = 0, fastRelease = 0, slowAttack = 0, slowRelease = 0, holdDecay = 0;
    double gainAttack = 0, gainRelease = 0, estimateCoef = 0, improvementCoef = 0;
    int firstBin = 0, lastBin = 0, ringIndex = 0, hopCounter = 0, cursor = 0;
    double fast = 0.0, slow = 0.0, hold = 0.0;
    // improvement holds one value per depth slot, 0 to 8. measured marks which slots hold a value;
    // slot 0 is always 0 once any run has finished.
    double improvement[9] = {};
    bool measured[9] = {};
};
} // namespace

TEST (ClipRestorer, AgreesWithStepByStepModel)
{
    // A soft-clipped tone with accents, its louder channel changing half way, Restore off at first, then
    // rising and varying: every step of process and of the estimator is exercised.
    for (const bool character : { false, true })
    {
        for (const double fs : { 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << (character ? "Character" : "Clean") << " at " << fs);
            ClipRestorer restorer;
            restorer.prepare (fs, 2);
            // The model copies the restorer's own delay, so their estimates change on the same
            // sample.
            ModelRestorer model (fs, 2, restorer.getEstimatorDelay());

            const int total = int (0.9 * fs);
            Buffers a (2, total);
            for (int i = 0; i < total; ++i)
            {
                const double t = i / fs;
                // A 10 ms accent every 100 ms gives the lift attacks to react to.
                const double accent = std::fmod (t, 0.1) < 0.01 ? 1.0 : 0.9;
                const double y = accent * toneSample (Tone::harmonic, t) / 0.98;
                const double clipped = std::tanh (0.95 * y) / 0.95;
                // The loud and quiet channels swap at 0.45 s, exercising the choice of the loudest
                // channel.
                const bool swapped = t > 0.45;
                a.data[swapped ? 1 : 0][(size_t) i] = 0.3 * clipped;
                a.data[swapped ? 0 : 1][(size_t) i] = clipped;
            }
            Buffers b = a;

            double largest = 0.0;
            double maxEstimate = 0.0;
            for (int start = 0; start < total; start += 32)
            {
                const int count = std::min (32, total - start);
                const double t = start / fs;
                // Restore is 0 for the first 50 ms, then swings at 2 Hz between 0.1 and a cap of
                // 1.
                const double restore =
                    t < 0.05 ? 0.0 : std::min (1.0, 0.6 + 0.5 * std::sin (twoPi * 2.0 * t));
                restorer.process (a.at (start), count, restore, character);
                model.process (b.at (start), count, restore, character);
                // ASSERT stops at the first block where the two diverge, pointing at the earliest
                // difference.
                ASSERT_NEAR (RestorerAccess::estimate (restorer), model.estimate, 1e-9) << "at " << start;
                ASSERT_NEAR (RestorerAccess::transientGain (restorer), model.gain, 1e-9) << "at " << start;
                maxEstimate = std::max (maxEstimate, RestorerAccess::estimate (restorer));
                for (int c = 0; c < 2; ++c)
                    for (int i = start; i < start + count; ++i)
                        largest = std::max (largest, std::abs (a.data[(size_t) c][(size_t) i] -
                                                               b.data[(size_t) c][(size_t) i]));
            }
            // The outputs must agree within 1e-7 on every sample of both channels.
            EXPECT_LT (largest, 1e-7);
            EXPECT_GT (maxEstimate, 0.2) << "the estimate must have moved for Clean mode to de-clip";
        }
    }
}

TEST (ClipRestorer, EstimatorLoopsKeepTheScalarArithmeticBitForBit)
{
    // Whatever instruction set the estimator's loops use, the normalised frame and every trial must be
    // exactly what the plain expressions give, signed zeros and clamped values included.
    ClipRestorer r;
    r.prepare (48000.0, 1);
    // A fixed seed keeps the ring contents the same on every run.
    std::mt19937 rng (11);
    // The range exceeds the hold of 1.25, so some samples clamp at ±1.
    std::uniform_real_distribution<double> level (-1.3, 1.3);
    auto& ring = RestorerAccess::rings (r)[0];
    for (auto& v : ring)
        v = level (rng);
    // Signed zeros, the hold itself with both signs, and a tiny value test the edges of the
    // normalise-and-clamp step.
    ring[5] = -0.0;
    ring[6] = 0.0;
    ring[7] = 1.25; // the held peak itself
    ring[8] = -1.25;
    ring[9] = 1e-300;
    RestorerAccess::peakHold (r) = 1.25;
    // A non-zero ring index checks that the frame starts at the oldest sample and wraps.
    RestorerAccess::ringIndex (r) = 3;

    r.updateEstimate();
    const int n = RestorerAccess::fftSize (r);
    for (int i = 0; i < n; ++i)
    {
        const double v =
            std::clamp (ring[(size_t) ((RestorerAccess::ringIndex (r) + i) % n)] / 1.25, -1.0, 1.0);
        // memcmp tells -0.0 from 0.0, which == would count as equal.
        ASSERT_EQ (std::memcmp (&RestorerAccess::frame (r)[(size_t) i], &v, sizeof v), 0) << i;
    }

    for (const double depth : { 0.3, 0.86, 0.99 })
    {
        // Called for its side effect of filling the trial buffer.
        r.measureFlatness (depth);
        const double scale = 0.34657359027997264 / depth;
        for (int i = 0; i < RestorerAccess::fftSize (r); ++i)
        {
            const double dv = depth * RestorerAccess::frame (r)[(size_t) i];
            const double expected =
                RestorerAccess::window (r)[(size_t) i] * scale * (fastLog2 (1.0 + dv) - fastLog2 (1.0 - dv));
            // Exact equality, not a tolerance.
            ASSERT_EQ (RestorerAccess::trial (r)[(size_t) i], expected) << depth << " at " << i;
        }
    }
}

TEST (ClipRestorer, EstimatorRunsEndTheSameTimeAfterTheirHopAtEveryRate)
{
    // A run is spread over the samples after its hop and always ends before the next one; how long after
    // is the same in time at every rate (20 ms, less the rounding of twelve equal steps), counted in samples.
    for (const double fs : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 100000.0, 192000.0 })
    {
        ClipRestorer r;
        r.prepare (fs, 1);
        const double delaySeconds = r.getEstimatorDelay() / fs;
        EXPECT_LE (delaySeconds, 0.020) << fs;
        // The delay is a multiple of 12 no more than 12 samples short of 20 ms. At 44.1 kHz, 20 ms
        // is 882 samples, and the only such multiple is 876.
        EXPECT_GT (delaySeconds, 0.020 - 12.0 / fs) << fs;
        EXPECT_EQ (r.getEstimatorDelay() % 12, 0) << fs;
    }
    // At very low and very high rates the delay still stays at least 12 and below one hop.
    for (const double fs : { 1000.0, 384000.0, 768000.0, 1.0e6 })
    {
        ClipRestorer r;
        r.prepare (fs, 1);
        EXPECT_GE (r.getEstimatorDelay(), 12) << fs;
        EXPECT_LT (r.getEstimatorDelay(), RestorerAccess::fftSize (r) / 2) << fs << ": within the hop";
    }
}

TEST (ClipRestorer, EstimateTracksClippingOnsetAsARunDoneAtOnceWould)
{
    // Clean material, then the same tone soft-clipped: the estimate rises to where a run done whole at its hop
    // takes it, each value first used a fixed delay after the hop, so the rise is at most one run later. Both
    // modes, since the estimator's schedule must not depend on the mode.
    for (const bool character : { false, true })
        for (const double fs : { 48000.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << (character ? "Character" : "Clean") << " at " << fs);
            ClipRestorer restorer;
            restorer.prepare (fs, 1);
            const int delay = restorer.getEstimatorDelay();
            // A model with no delay, using each estimate on the sample its run ends.
            ModelRestorer atOnce (fs, 1);
            const int hop = RestorerAccess::fftSize (restorer) / 2;

            const int total = int (3.0 * fs);
            Buffers a (1, total);
            for (int i = 0; i < total; ++i)
            {
                const double y = toneSample (Tone::harmonic, i / fs) / 0.98;
                // Louder once clipped, so the held peak of the clean part does not hide the clipping.
                a.data[0][(size_t) i] = i < total / 3 ? 0.4 * y : 0.7 * std::tanh (0.9 * y) / 0.9;
            }
            Buffers b = a;

            std::vector<double> traceA, traceB;
            // One sample per call, so both traces have a value per sample.
            for (int start = 0; start < total; ++start)
            {
                restorer.process (a.at (start), 1, 0.8, character);
                atOnce.process (b.at (start), 1, 0.8, character);
                traceA.push_back (RestorerAccess::estimate (restorer));
                traceB.push_back (atOnce.estimate);
            }

            // The same values, each taken delay samples later.
            for (int i = delay; i < total; ++i)
                ASSERT_NEAR (traceA[(size_t) i], traceB[(size_t) (i - delay)], 1e-9) << "at " << i;

            const double settled = traceB.back();
            EXPECT_GT (settled, 0.2) << "the clipping must have been recognised";
            // Counts whole hops from the onset of clipping until the trace first reaches half the
            // settled estimate.
            const auto runsToHalf = [&] (const std::vector<double>& trace)
            {
                const auto it = std::find_if (trace.begin() + total / 3, trace.end(),
                                              [&] (double e) { return e >= 0.5 * settled; });
                return (int) ((it - trace.begin() - total / 3) / hop);
            };
            // The delay may cost at most one extra run, but never makes the rise earlier.
            EXPECT_LE (runsToHalf (traceA), runsToHalf (traceB) + 1);
            EXPECT_GE (runsToHalf (traceA), runsToHalf (traceB));
        }
}

TEST (ClipRestorer, SpreadRunsAllocateNothingAndEndOnTheirOwn)
{
    // Runs are spread in both modes: after every hop a run is pending, and it has ended by itself, without
    // help, before the next hop, allocating nothing.
    for (const bool character : { false, true })
    {
        ClipRestorer r;
        r.prepare (48000.0, 2);
        const int hop = RestorerAccess::fftSize (r) / 2;
        const int total = 6 * hop;
        Buffers a (2, total);
        for (int i = 0; i < total; ++i)
        {
            const double clipped = std::tanh (0.95 * toneSample (Tone::harmonic, i / 48000.0) / 0.98) / 0.95;
            a.data[0][(size_t) i] = clipped;
            a.data[1][(size_t) i] = 0.5 * clipped;
        }

        int pendingAfterHop = 0, pendingBeforeHop = 0;
        pelr::test::ScopedAllocationCounter counter;
        for (int start = 0; start < total; ++start)
        {
            r.process (a.at (start), 1, 0.7, character);
            // The number of samples since the last hop boundary. It is 0 right after the call that
            // lands on a hop.
            const int sinceHop = (start + 1) % hop;
            // A run must be pending on every sample of the delay window after each hop. With the
            // hops at 1 to 5 hops in, before the end, that makes 5 × delay counts.
            if (start + 1 >= hop && start + 1 < total && sinceHop < r.getEstimatorDelay() &&
                r.estimatePending())
                ++pendingAfterHop;
            // On the last sample before a hop nothing may be pending, so each run ends by itself.
            if (sinceHop == hop - 1 && r.estimatePending())
                ++pendingBeforeHop;
        }
        EXPECT_EQ (counter.count(), 0u);
        EXPECT_EQ (pendingAfterHop, 5 * r.getEstimatorDelay()) << (character ? "Character" : "Clean");
        EXPECT_EQ (pendingBeforeHop, 0);
        // The six hops give several runs, enough to measure all eight depths.
        EXPECT_TRUE (RestorerAccess::measured (r)[8]) << "two runs measured every depth";
    }
}
