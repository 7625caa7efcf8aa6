/*
 * Tests the K-weighting filter and the gain that LoudnessMatch derives by comparing a dry signal
 * with a thinned one. The filter is checked against the 48 kHz BS.1770 coefficients and against
 * sine gains measured at three sample rates. Driver synthesises both signals sample by sample from
 * lambdas, feeds them to update in fixed-size chunks and keeps absolute time across run calls, so
 * a later run continues the earlier one. The tests read factor, dryLoudness and mixedLoudness
 * directly to check the neutral start, mix handling, weighting, the ceiling of 16, freezing on
 * silence, chunk-independent time constants and allocation-free updates.
 */
#include "engine/LoudnessMatch.h"
#include "engine/KWeightingFilter.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
/** Gain of a filter in dB, measured by running a sine through it and comparing RMS once settled. */
double measuredGainDb (KWeightingFilter& filter, double sampleRate, double frequency)
{
    // Clears state left by an earlier frequency, since one filter is reused across cases.
    filter.reset();
    // Half a second of discarded output lets the filter transient die out before RMS is summed.
    const int settle = (int) (0.5 * sampleRate);
    const int periods = (int) std::ceil (0.2 * frequency);
    // At 1 kHz and 48 kHz, ceil(0.2 * 1000) = 200 periods give 9600 samples; at 20 Hz and 44.1
    // kHz, 4 periods give 8820.
    const int measure = (int) std::lround (periods * sampleRate / frequency); // whole periods, near enough
    double in = 0.0, out = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double x = std::sin (2.0 * M_PI * frequency * i / sampleRate);
        const double y = filter.processSample (0, x);
        if (i >= settle)
        {
            in += x * x;
            out += y * y;
        }
    }
    // Sums of squares are powers, so the ratio takes 10 log10, not 20.
    return 10.0 * std::log10 (out / in);
}

/** |H| in dB of a biquad cascade given by published coefficients (b0 b1 b2 a1 a2 per stage). */
double publishedGainDb (const std::vector<std::array<double, 5>>& stages, double sampleRate, double frequency)
{
    // z1 is z^-1 on the unit circle at the test frequency, so each stage is evaluated as (b0 + b1
    // z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) with a0 taken as 1.
    const auto z1 = std::polar (1.0, -2.0 * M_PI * frequency / sampleRate);
    std::complex<double> h = 1.0;
    for (const auto& c : stages)
        h *= (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
    // The cascade response is the product of the stage responses; its magnitude is an amplitude,
    // hence 20 log10.
    return 20.0 * std::log10 (std::abs (h));
}

// The 48 kHz coefficients of ITU-R BS.1770.
const std::array<double, 5> bs1770Shelf48k { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                             -1.69065929318241, 0.73248077421585 };
const std::array<double, 5> bs1770HighPass48k { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

/** Drives a LoudnessMatch with per-sample dry and thinned generators in chunks of a fixed length. */
struct Driver
{
    LoudnessMatch match;
    double sampleRate;
    int numChannels;
    // Absolute sample index; it persists between run calls so the generated signals stay
    // phase-continuous.
    long long sample = 0;
    std::vector<std::vector<double>> dry, thinned;

    Driver (double fs, int channels) : sampleRate (fs), numChannels (channels)
    {
        match.prepare (fs, channels);
        // Buffers hold 32 samples, so run must be given a chunk of at most 32.
        dry.assign ((size_t) channels, std::vector<double> (32));
        thinned.assign ((size_t) channels, std::vector<double> (32));
    }

    /** dryAt (channel, time) and thinnedAt (channel, time, dry) give the signals. */
    template <typename DryFn, typename ThinnedFn>
    void run (double seconds, int chunk, double mix, DryFn dryAt, ThinnedFn thinnedAt)
    {
        // The last chunk is shortened to hit the end exactly, e.g. 0.15 s at 48 kHz with chunk 7
        // is 7200 samples, 1028 full chunks and one of 4.
        const long long end = sample + std::llround (seconds * sampleRate);
        while (sample < end)
        {
            const int n = (int) std::min<long long> (chunk, end - sample);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const double t = double (sample + i) / sampleRate;
                    dry[(size_t) c][(size_t) i] = dryAt (c, t);
                    thinned[(size_t) c][(size_t) i] = thinnedAt (c, t, dry[(size_t) c][(size_t) i]);
                }
            // Pointer tables have room for 8 channels, so a Driver must have at most 8.
            const double* d[8];
            const double* w[8];
            for (int c = 0; c < numChannels; ++c)
            {
                d[c] = dry[(size_t) c].data();
                w[c] = thinned[(size_t) c].data();
            }
            match.update (d, w, numChannels, n, mix);
            sample += n;
        }
    }
};

// Default amplitude 0.5 gives a mean square of 0.125 before weighting.
double sine (double frequency, double t, double amplitude = 0.5)
{
    return amplitude * std::sin (2.0 * M_PI * frequency * t);
}
} // namespace

TEST (KWeightingFilter, PassesUnchangedBeforePrepare)
{
    KWeightingFilter f;
    // No per-channel state exists until prepare sets a channel count.
    EXPECT_TRUE (f.states.empty());
    for (const auto* b : { &f.shelf, &f.highPass })
    {
        // Both stages start as identity biquads, so an unprepared filter passes samples unchanged.
        EXPECT_EQ (b->b0, 1.0);
        EXPECT_EQ (b->b1, 0.0);
        EXPECT_EQ (b->b2, 0.0);
        EXPECT_EQ (b->a1, 0.0);
        EXPECT_EQ (b->a2, 0.0);
    }
}

TEST (KWeightingFilter, Bs1770CoefficientsAt48k)
{
    KWeightingFilter f;
    f.prepare (48000.0, 2);

    const double shelf[] = { f.shelf.b0, f.shelf.b1, f.shelf.b2, f.shelf.a1, f.shelf.a2 };
    const double highPass[] = { f.highPass.b0, f.highPass.b1, f.highPass.b2, f.highPass.a1, f.highPass.a2 };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (shelf[i], bs1770Shelf48k[i], 1e-13) << i;
        EXPECT_NEAR (highPass[i], bs1770HighPass48k[i], 1e-13) << i;
    }

    // prepare allocates one zeroed state per channel.
    ASSERT_EQ (f.states.size(), 2u);
    for (const auto& s : f.states)
        for (double v : s)
            EXPECT_EQ (v, 0.0);
}

TEST (KWeightingFilter, SineResponseAt20Hz1kHz10kHz)
{
    struct Case
    {
        double frequency, db, tolerance;
    };
    // Expected gains in dB with per-frequency tolerances; 10 kHz allows more because the response
    // varies faster there.
    const Case cases[] = { { 20.0, -13.3, 0.05 }, { 1000.0, 0.7, 0.05 }, { 10000.0, 4.0, 0.1 } };

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        KWeightingFilter f;
        f.prepare (fs, 1);
        for (const auto& c : cases)
        {
            const double measured = measuredGainDb (f, fs, c.frequency);
            EXPECT_NEAR (measured, c.db, c.tolerance) << fs << " Hz, " << c.frequency << " Hz";
            if (fs == 48000.0)
            {
                // At 48 kHz the measured gain must also match the analytic response of the
                // published coefficients to within 0.005 dB.
                EXPECT_NEAR (measured,
                             publishedGainDb ({ bs1770Shelf48k, bs1770HighPass48k }, fs, c.frequency), 0.005)
                    << c.frequency << " Hz";
            }
        }
    }
}

TEST (KWeightingFilter, ChannelsKeepTheirOwnStatesAndResetClearsThem)
{
    KWeightingFilter stereo, mono;
    stereo.prepare (48000.0, 2);
    mono.prepare (48000.0, 1);

    std::mt19937 rng (3);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    for (int i = 0; i < 1000; ++i)
    {
        const double x = sine (440.0, i / 48000.0);
        // Channel 1 gets noise between channel 0 calls; exact equality with the mono filter shows
        // the channels share no state.
        stereo.processSample (1, noise (rng));
        ASSERT_EQ (stereo.processSample (0, x), mono.processSample (0, x)) << i;
    }

    stereo.reset();
    for (const auto& s : stereo.states)
        for (double v : s)
            EXPECT_EQ (v, 0.0);
    // reset zeroes the states but keeps the coefficients.
    EXPECT_NEAR (stereo.shelf.a1, bs1770Shelf48k[3], 1e-13);
    EXPECT_EQ (stereo.processSample (0, 0.0), 0.0);
}

TEST (LoudnessMatch, StartsNeutralAndPrepareClears)
{
    LoudnessMatch m;
    EXPECT_EQ (m.factor, 1.0);
    EXPECT_EQ (m.dryLoudness, 0.0);
    EXPECT_EQ (m.mixedLoudness, 0.0);

    Driver d (48000.0, 1);
    d.run (
        0.5, 32, 1.0, [] (int, double t) { return sine (1000.0, t); },
        [] (int, double, double) { return 0.0; });
    // The factor is first pushed well away from 1 so the checks after prepare show a real reset.
    ASSERT_GT (d.match.factor, 1.5);

    d.match.prepare (48000.0, 1);
    EXPECT_EQ (d.match.factor, 1.0);
    EXPECT_EQ (d.match.dryLoudness, 0.0);
    EXPECT_EQ (d.match.mixedLoudness, 0.0);
    for (const auto* f : { &d.match.dryWeighting, &d.match.mixedWeighting })
        for (double v : f->states[0])
            EXPECT_EQ (v, 0.0);
}

TEST (LoudnessMatch, MixZeroOrUnchangedSignalSettlesAtExactlyOne)
{
    struct Case
    {
        double mix;
        double thinnedGain;
    };
    // Mix 0 with a thinned signal 6 dB down would be 2 if the mix were ignored.
    const Case cases[] = { { 0.0, 0.5 }, { 0.0, 0.0 }, { 1.0, 1.0 }, { 0.6, 1.0 } };

    for (const auto& c : cases)
    {
        Driver d (48000.0, 2);
        d.run (
            2.0, 32, c.mix, [] (int ch, double t) { return sine (ch == 0 ? 200.0 : 3000.0, t); },
            [&] (int, double, double dry) { return dry * c.thinnedGain; });
        // With mix 0 or an unchanged thinned signal, mixed equals dry sample for sample, so the
        // factor must be exactly 1.
        EXPECT_EQ (d.match.factor, 1.0) << c.mix << " " << c.thinnedGain;
        EXPECT_EQ (d.match.dryLoudness, d.match.mixedLoudness);
        // Guards against a trivial pass where both followers stay near zero.
        EXPECT_GT (d.match.dryLoudness, 1e-3);
    }
}

TEST (LoudnessMatch, ThinnedSignal6dBDownGivesAbout2)
{
    // About 0.501, so the expected factor is about 1.995.
    const double gain = std::pow (10.0, -6.0 / 20.0);
    Driver d (48000.0, 2);
    d.run (
        2.0, 32, 1.0, [] (int ch, double t) { return sine (ch == 0 ? 150.0 : 2500.0, t); },
        [&] (int, double, double dry) { return dry * gain; });
    EXPECT_NEAR (d.match.factor, 1.0 / gain, 1e-3);
    EXPECT_NEAR (20.0 * std::log10 (d.match.factor), 6.0, 0.01);

    // Half Mix of the same signal: the mixed signal is 1 - (1 - gain)/2 of the dry one.
    Driver h (48000.0, 2);
    h.run (
        2.0, 32, 0.5, [] (int ch, double t) { return sine (ch == 0 ? 150.0 : 2500.0, t); },
        [&] (int, double, double dry) { return dry * gain; });
    // With gain 0.501 the mixed amplitude is 1 - 0.5 * 0.499, about 0.751, so the factor is about
    // 1.332.
    EXPECT_NEAR (h.match.factor, 1.0 / (1.0 - 0.5 * (1.0 - gain)), 1e-3);
}

TEST (LoudnessMatch, MatchesKWeightedNotPlainLoudness)
{
    // The thinned signal loses a 10 kHz tone that K-weighting lifts by about 4 dB over the 1 kHz tone it
    // keeps, so the factor is sqrt(1 + |K(10k)|^2 / |K(1k)|^2), not the unweighted sqrt(2).
    const auto k1 =
        std::pow (10.0, publishedGainDb ({ bs1770Shelf48k, bs1770HighPass48k }, 48000.0, 1000.0) / 10);
    // k1 and k10 are power gains, 10^(dB/10), because the tones are summed in power.
    const auto k10 =
        std::pow (10.0, publishedGainDb ({ bs1770Shelf48k, bs1770HighPass48k }, 48000.0, 10000.0) / 10);
    // Equal tone amplitudes make the unweighted powers equal; with about 3.3 dB between the two
    // gains the factor is about 1.77.
    const double expected = std::sqrt (1.0 + k10 / k1);

    Driver d (48000.0, 1);
    d.run (
        3.0, 32, 1.0, [] (int, double t) { return sine (1000.0, t, 0.3) + sine (10000.0, t, 0.3); },
        [] (int, double t, double) { return sine (1000.0, t, 0.3); });
    EXPECT_NEAR (d.match.factor, expected, 2e-3);
    // Ensures the weighted and unweighted answers are far enough apart for the test to tell them
    // apart.
    EXPECT_GT (expected, std::sqrt (2.0) + 0.2);
}

TEST (LoudnessMatch, SilentThinnedSignalRisesToSixteenAndStops)
{
    Driver d (48000.0, 2);
    double previous = d.match.factor;
    for (int step = 0; step < 40; ++step)
    {
        d.run (
            0.1, 32, 1.0, [] (int, double t) { return sine (1000.0, t); },
            [] (int, double, double) { return 0.0; });
        // Checked every 0.1 s over 4 s: the factor never falls and never passes 16.
        ASSERT_GE (d.match.factor, previous);
        ASSERT_LE (d.match.factor, 16.0);
        previous = d.match.factor;
    }
    // Exactly 16, so the ceiling is a hard clamp rather than an asymptote.
    EXPECT_EQ (d.match.factor, 16.0);
}

TEST (LoudnessMatch, FactorFreezesOnceDryFallsSilent)
{
    // A lower rate keeps the sample-by-sample decay loop short.
    const double fs = 16000.0;
    Driver d (fs, 1);
    d.run (
        2.0, 32, 1.0, [] (int, double t) { return sine (1000.0, t); },
        [] (int, double t, double) { return sine (1000.0, t, 0.25); });
    // Thinned at half the dry amplitude gives a power ratio of 4, so the factor is 2.
    ASSERT_NEAR (d.match.factor, 2.0, 1e-3);
    const double loudBefore = d.match.dryLoudness;

    // Both signals stop. The followers decay together, so the ratio holds near 2 until the 1e-12 floor
    // terms pull the target towards 1; the gate closes first and keeps the factor where it was.
    const auto silence = [] (int, double) { return 0.0; };
    const auto silentThinned = [] (int, double, double) { return 0.0; };
    d.run (1.0, 32, 1.0, silence, silentThinned);
    // After 1 s of silence the dry follower has fallen to exp(-1 / 0.8), about 0.287, giving its
    // 0.8 s time constant.
    EXPECT_NEAR (d.match.dryLoudness / loudBefore, std::exp (-1.0 / 0.8), 0.01);

    // Steps 32 samples at a time until the dry follower first drops below 1e-9.
    while (d.match.dryLoudness > 1e-9)
        d.run (32 / fs, 32, 1.0, silence, silentThinned);
    const double frozen = d.match.factor;
    EXPECT_NEAR (frozen, 2.0, 5e-3);

    d.run (10.0, 32, 1.0, silence, silentThinned);
    EXPECT_LT (d.match.dryLoudness, 1e-13); // an ungated target would be close to 1 by now
    // Ten more seconds of silence must leave the factor bit-for-bit unchanged.
    EXPECT_EQ (d.match.factor, frozen);
}

TEST (LoudnessMatch, TimeConstantsHoldForAnyChunkLength)
{
    // A steady 1 kHz tone: the dry follower rises as P (1 - exp(-t / 0.8)) and, with the thinned signal
    // at half amplitude (a target of 2 from the start), the factor as 2 - exp(-t / 0.15).
    const double fs = 48000.0;
    // Mean square of the weighted tone: 0.5^2 / 2 times the filter's power gain at 1 kHz.
    const double p =
        0.125 * std::pow (10.0, publishedGainDb ({ bs1770Shelf48k, bs1770HighPass48k }, fs, 1000.0) / 10.0);

    // One, seven and thirty-two samples per update must give the same trajectories within
    // tolerance.
    for (int chunk : { 1, 7, 32 })
    {
        Driver d (fs, 1);
        const auto dry = [] (int, double t) { return sine (1000.0, t); };
        const auto half = [] (int, double, double x) { return 0.5 * x; };

        d.run (0.15, chunk, 1.0, dry, half);
        // After one 0.15 s time constant the factor is 2 - e^-1, about 1.632.
        EXPECT_NEAR (d.match.factor, 2.0 - std::exp (-1.0), 5e-3) << chunk;

        d.run (0.65, chunk, 1.0, dry, half);
        // At 0.8 s in total the dry follower is at 1 - e^-1, about 0.632, of the tone's weighted
        // power.
        EXPECT_NEAR (d.match.dryLoudness / p, 1.0 - std::exp (-1.0), 5e-3) << chunk;
        // Half amplitude means a quarter of the power, so the mixed follower tracks a quarter of
        // the dry one.
        EXPECT_NEAR (d.match.mixedLoudness / p, 0.25 * (1.0 - std::exp (-1.0)), 5e-3) << chunk;
    }
}

TEST (LoudnessMatch, UpdateAllocatesNothing)
{
    LoudnessMatch m;
    m.prepare (48000.0, 2);
    std::vector<double> a (32, 0.25), b (32, 0.1);
    const double* dry[] = { a.data(), a.data() };
    const double* thinned[] = { b.data(), b.data() };

    // Counts only allocations made while it is in scope, so the buffers and prepare above are
    // excluded.
    pelr::test::ScopedAllocationCounter allocations;
    for (int i = 0; i < 100; ++i)
        m.update (dry, thinned, 2, 1 + i % 32, 0.7);
    EXPECT_EQ (allocations.count(), 0u);
}
