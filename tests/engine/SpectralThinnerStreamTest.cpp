/*
 * Tests SpectralThinner as a stream: signals go through process in chunks, and the test access
 * class then reads each resolution's internal state, such as testMask, idle, power, mask and
 * curveGain. prepare must come before any call that should produce output, and the per-resolution
 * testMask is only set after prepare has built the resolutions. The cases cover several
 * behaviours: output before prepare, exact reconstruction at the latency, idling at Amount zero,
 * per-bin caps, allocation-free processing, and where in the spectrum the removed energy ends up.
 * run returns the second buffer that process writes; in these tests that buffer is latency-aligned
 * with the input.
 */
#include "engine/RealFft.h"
#include "engine/SpectralThinner.h"
#include "support/AllocationCounter.h"
#include "support/EngineTestAccess.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using HqAccess = SpectralThinnerTestAccess;

namespace
{
using pelr::test::curveOf;
// Used for the tone phases and for the Hann window in spectrumOf.
constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<std::vector<double>>; // [channel][sample]

// White noise, uniform in [-amplitude, amplitude). All channels are drawn one after another from a
// single generator, so a given seed always gives the same multichannel signal.
Signal noise (int numChannels, int numSamples, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-amplitude, amplitude);
    Signal s ((size_t) numChannels, std::vector<double> ((size_t) numSamples));
    for (auto& ch : s)
        for (auto& v : ch)
            v = d (rng);
    return s;
}

/** A 200 Hz tone with 30 harmonics falling as 1/k plus quiet noise tilted towards the lows. */
Signal toneAndNoise (int numChannels, int numSamples, double rate, unsigned seed)
{
    // A fixed seed makes the noise, and so every expected value built from it, repeatable.
    std::mt19937 rng (seed);
    std::normal_distribution<double> d (0.0, 1.0);
    Signal s ((size_t) numChannels, std::vector<double> ((size_t) numSamples, 0.0));
    for (int c = 0; c < numChannels; ++c)
    {
        auto& x = s[(size_t) c];
        double lowpassed = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            // One-pole low-pass: each step moves 5 % of the way towards a fresh Gaussian value,
            // which tilts the noise towards the lows.
            lowpassed += 0.05 * (d (rng) - lowpassed);
            // The low-passed part is scaled by 0.02 and sits on a white floor ten times quieter.
            x[(size_t) i] = 0.02 * lowpassed + 0.002 * d (rng);
        }
        // Harmonic k sits at 200 k Hz with amplitude 0.25 / k, so at 48 kHz the 30th lies at 6
        // kHz. The phase 0.3 k + c gives each channel its own phases.
        for (int k = 1; k <= 30; ++k)
            for (int i = 0; i < numSamples; ++i)
                x[(size_t) i] += (0.25 / k) * std::sin (2.0 * pi * 200.0 * k * i / rate + 0.3 * k + c);
    }
    return s;
}

/** Streams a signal through the thinner in chunks of the given sizes (cycled) and returns removed. */
Signal run (SpectralThinner& t, const Signal& in, const ThinningParams& params,
            std::vector<int> chunkSizes = { 32 })
{
    const int numChannels = (int) in.size();
    // The length comes from channel 0, so every channel must be at least that long.
    const int total = (int) in[0].size();
    // Prefilled with -99 so that any sample process leaves unwritten shows up in the checks.
    Signal out ((size_t) numChannels, std::vector<double> ((size_t) total, -99.0));
    std::vector<const double*> ip ((size_t) numChannels);
    std::vector<double*> op ((size_t) numChannels);

    size_t chunk = 0;
    for (int pos = 0; pos < total;)
    {
        // Chunk sizes cycle and the last one is clipped to what remains: 100 samples with { 32 }
        // go as 32, 32, 32, 4.
        const int n = std::min (chunkSizes[chunk++ % chunkSizes.size()], total - pos);
        for (int c = 0; c < numChannels; ++c)
        {
            // Both pointer sets move forward to the same position, so input and output stay
            // sample-aligned across chunks.
            ip[(size_t) c] = in[(size_t) c].data() + pos;
            op[(size_t) c] = out[(size_t) c].data() + pos;
        }
        t.process (ip.data(), op.data(), n, params);
        pos += n;
    }
    return out;
}

ThinningParams paramsFor (double amount, double shape, bool character = false)
{
    return ThinningParams::make (amount, shape, character);
}

} // namespace

// An unprepared thinner must still overwrite every sample, since the -99 fill would otherwise
// remain, and it must write zeros.
TEST (SpectralThinnerStream, BeforePrepareWritesZeros)
{
    SpectralThinner t;
    const auto in = noise (2, 100, 1);
    const auto out = run (t, in, paramsFor (1.0, 0.5));
    for (const auto& ch : out)
        for (double v : ch)
            ASSERT_EQ (v, 0.0);
}

TEST (SpectralThinnerStream, ConstantMaskIsUnityAtExactlyTheLatency)
{
    // With every bin scaled by m in every frame, rings, windows and overlap-add must add up to m times the
    // input delayed by exactly latencySamples, from the first sample on (the rings start silent).
    const struct
    {
        double rate;
        int numChannels;
    } setups[] = { { 48000.0, 1 }, { 48000.0, 2 }, { 96000.0, 2 } };

    for (const auto& s : setups)
    {
        for (int r = 0; r < 3; ++r)
        {
            SCOPED_TRACE (testing::Message()
                          << s.rate << " Hz, " << s.numChannels << " ch, resolution " << r);
            SpectralThinner t;
            t.prepare (s.rate, s.numChannels);
            const int latency = t.getLatencySamples();
            // Long enough for the latency plus three frames of resolution 0, so steady frames
            // follow the silent start.
            const int total = latency + 3 * HqAccess::resolutions (t)[0]->frameSize;
            const double m = 0.37;
            // Only resolution r gets a constant mask. The expected output is m times the input, so
            // that one resolution alone must reconstruct the input.
            HqAccess::resolutions (t)[(size_t) r]->testMask = m;

            // The seed changes with the resolution, so each pass sees different noise.
            const auto in = noise (s.numChannels, total, 7u + (unsigned) r);
            // Odd chunk sizes put frame boundaries anywhere inside a call.
            const auto out = run (t, in, paramsFor (0.0, 0.5), { 1, 31, 7, 64, 100, 13 });

            double worst = 0.0;
            for (int c = 0; c < s.numChannels; ++c)
                for (int i = 0; i < total; ++i)
                {
                    // The first latencySamples outputs must be zero, because the rings start
                    // silent.
                    const double expected = i >= latency ? m * in[(size_t) c][(size_t) (i - latency)] : 0.0;
                    worst = std::max (worst, std::abs (out[(size_t) c][(size_t) i] - expected));
                }
            EXPECT_LT (worst, 1e-12);
        }
    }
}

// With constant masks 0.5, 0.2 and 0.1 on the three resolutions, their outputs sum to 0.8 times
// the input delayed by 4096 samples, the HQ latency at 44.1 kHz.
TEST (SpectralThinnerStream, ConstantMasksOfAllResolutionsAdd)
{
    SpectralThinner t;
    t.prepare (44100.0, 2);
    const double masks[] = { 0.5, 0.2, 0.1 };
    for (int r = 0; r < 3; ++r)
        HqAccess::resolutions (t)[(size_t) r]->testMask = masks[r];

    // Three frames' worth of 4096 samples; the check starts at sample 4096, after the latency.
    const int total = 3 * 4096;
    const auto in = noise (2, total, 3);
    const auto out = run (t, in, paramsFor (0.0, 0.5));
    for (int c = 0; c < 2; ++c)
        for (int i = 4096; i < total; ++i)
            ASSERT_NEAR (out[(size_t) c][(size_t) i], 0.8 * in[(size_t) c][(size_t) i - 4096], 1e-12) << i;
}

// At Amount 0 from a fresh start, the removed signal is exactly zero, every resolution reports
// idle with untouched power, and the harmonic tracker holds no targets.
TEST (SpectralThinnerStream, AmountZeroFromResetRemovesNothingAndIdles)
{
    SpectralThinner t;
    t.prepare (48000.0, 2);
    const auto in = toneAndNoise (2, 3 * 4096, 48000.0, 5);
    const auto out = run (t, in, paramsFor (0.0, 0.5));

    for (const auto& ch : out)
        for (double v : ch)
            ASSERT_EQ (v, 0.0);
    for (const auto& r : HqAccess::resolutions (t))
    {
        EXPECT_TRUE (r->idle);
        // The idle skip does no analysis at all.
        for (double p : r->power)
            ASSERT_EQ (p, 0.0);
    }
    EXPECT_TRUE (HqAccess::harmonicTargets (t).empty());
}

// After the first analysed frame, no bin may show a transient. The power smoother starts from the
// frame's own power instead of rising from zero.
TEST (SpectralThinnerStream, FirstFrameAfterIdleReportsNoOnset)
{
    SpectralThinner t;
    t.prepare (48000.0, 1);
    const auto in = noise (1, 1024, 11);
    run (t, in, paramsFor (1.0, 0.5)); // exactly one frame of resolution 0

    const auto& r = *HqAccess::resolutions (t)[0];
    EXPECT_FALSE (r.idle);
    bool anyPower = false;
    for (int k = r.startBin; k <= r.endBin; ++k)
    {
        ASSERT_EQ (r.transient[(size_t) k], 0.0) << k;
        ASSERT_EQ (r.smoothedPower[(size_t) k], r.power[(size_t) k]) << k;
        anyPower = anyPower || r.power[(size_t) k] > 0.0;
    }
    // Guards against a silent frame passing the checks trivially.
    EXPECT_TRUE (anyPower);
}

// Runs once without and once with the character flag; that flag doubles the per-bin reduction cap
// from 30 dB to 60 dB.
TEST (SpectralThinnerStream, ZeroCurveRegionIsNeverMaskedAndCapsHold)
{
    for (bool character : { false, true })
    {
        SCOPED_TRACE (character);
        SpectralThinner t;
        t.prepare (48000.0, 2);
        // Two cuts at one place: 1 - 2 g(f) is clamped to 0 within half an octave of 1500 Hz.
        t.setCurve (curveOf ({ { 1500.0, 0.0, 1.0 }, { 1500.0, 0.0, 1.0 } }));

        const auto in = toneAndNoise (2, 12 * 1024, 48000.0, 9);
        const auto params = paramsFor (1.0, 0.3, character);
        const double maxReduction = character ? 60.0 : 30.0;

        int zeroBins = 0;
        bool anyMasked = false;
        std::vector<const double*> ip (2);
        // 64-sample output buffers are reused for every call; only the internal state is
        // inspected.
        std::vector<double> o0 (64), o1 (64);
        double* op[] = { o0.data(), o1.data() };
        for (int pos = 0; pos < (int) in[0].size(); pos += 64)
        {
            ip[0] = in[0].data() + pos;
            ip[1] = in[1].data() + pos;
            t.process (ip.data(), op, 64, params); // one frame of resolution 2 per call

            for (const auto& rp : HqAccess::resolutions (t))
            {
                const auto& r = *rp;
                // Walks the bins from minBin to maxBin of every resolution after every call.
                for (int k = r.minBin; k <= r.maxBin; ++k)
                {
                    const double gain = r.curveGain[(size_t) k];
                    const double mask = r.mask[(size_t) k];
                    if (gain == 0.0)
                    {
                        ++zeroBins;
                        ASSERT_EQ (mask, 0.0) << k;
                    }
                    anyMasked = anyMasked || mask > 0.0;
                    // The applied reduction never exceeds the bin's own cap.
                    const double g = -20.0 * std::log10 (1.0 - mask / r.crossoverWeight[(size_t) k]);
                    // The cap scales with the curve gain, so a bin with gain 0 may take no
                    // reduction beyond the 1e-9 slack.
                    ASSERT_LE (g, maxReduction * gain + 1e-9) << k;
                }
            }
        }
        // Both counts make sure the assertions above ran on zero-gain bins and on real masking,
        // not on nothing.
        EXPECT_GT (zeroBins, 0);
        EXPECT_TRUE (anyMasked);
    }
}

TEST (SpectralThinnerStream, AmountOffLetsReductionsDieAwayThenIdles)
{
    SpectralThinner t;
    t.prepare (48000.0, 2);
    // One second at Amount 100 % builds reductions in every resolution.
    const auto in = toneAndNoise (2, 48000, 48000.0, 13);
    run (t, in, paramsFor (1.0, 0.5));
    for (const auto& r : HqAccess::resolutions (t))
        EXPECT_FALSE (r->idle);

    // Keep the signal going with Amount off; every resolution must reach its idle state.
    int blocks = 0;
    auto allIdle = [&]
    {
        for (const auto& r : HqAccess::resolutions (t))
            if (!r->idle)
                return false;
        return true;
    };
    // With Amount off, 4096-sample blocks are fed for at most 40 blocks, about 3.4 s at 48 kHz.
    const auto more = toneAndNoise (2, 4096, 48000.0, 17);
    while (!allIdle() && blocks < 40)
    {
        run (t, more, paramsFor (0.0, 0.5));
        ++blocks;
    }
    ASSERT_TRUE (allIdle());
    // More than five blocks means the release lasted over 5 × 4096 = 20480 samples, about 0.43 s.
    EXPECT_GT (blocks, 5); // the release takes its time: about 1.5 s from a 30 dB cut

    // Once the rings have emptied nothing more comes out.
    run (t, more, paramsFor (0.0, 0.5));
    // The first run above flushes whatever the rings still hold; only this second run must be
    // exactly zero.
    const auto out = run (t, more, paramsFor (0.0, 0.5));
    for (const auto& ch : out)
        for (double v : ch)
            ASSERT_EQ (v, 0.0);
    EXPECT_TRUE (HqAccess::harmonicTargets (t).empty());
}

// Every call below runs inside the counter's scope: setCurve, process at two settings, reset, and
// process at Amount 0.
TEST (SpectralThinnerStream, ProcessAllocatesNothing)
{
    SpectralThinner t;
    t.prepare (48000.0, 2);
    const auto in = toneAndNoise (2, 24000, 48000.0, 21);
    const auto curve = curveOf ({ { 300.0, 1.8, 2.0 }, { 5000.0, 0.2, 1.0 } });

    std::vector<double> o0 (in[0].size()), o1 (in[0].size());
    const double* ip[] = { in[0].data(), in[1].data() };
    double* op[] = { o0.data(), o1.data() };
    const int n = (int) in[0].size();

    pelr::test::ScopedAllocationCounter counter;
    t.setCurve (curve);
    // Half the signal, 12000 samples, is enough for the harmonic tracker to find targets.
    t.process (ip, op, n / 2, paramsFor (0.8, 0.2, false));
    const size_t targetsFound =
        HqAccess::harmonicTargets (t).size(); // the target list grew within its reserve
    // reset sits inside the counted scope too, so it must not allocate either.
    t.reset();
    t.process (ip, op, n, paramsFor (0.6, 0.9, true));
    t.process (ip, op, n, paramsFor (0.0, 0.9, true));
    EXPECT_EQ (counter.count(), 0u);
    // A non-zero count shows the target list was actually filled during the counted calls.
    EXPECT_GT (targetsFound, 0u);
}

namespace
{
/** Hann-windowed power spectrum of a long stretch, bin k at k * rate / 32768 Hz. */
std::vector<double> spectrumOf (const std::vector<double>& x, int start)
{
    // The frame is 32768 points, so at 48 kHz the bins are about 1.465 Hz apart. The caller must
    // supply at least start + 32768 samples.
    constexpr int n = 32768;
    RealFft fft (n);
    std::vector<double> frame (n), re (n / 2 + 1), im (n / 2 + 1), p (n / 2 + 1);
    for (int i = 0; i < n; ++i)
        frame[(size_t) i] = x[(size_t) (start + i)] * (0.5 - 0.5 * std::cos (2.0 * pi * i / n));
    fft.forwardReal (frame.data(), re.data(), im.data());
    for (int k = 0; k <= n / 2; ++k)
        p[(size_t) k] = re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k];
    return p;
}

double bandEnergy (const std::vector<double>& p, double fromHz, double toHz, double rate)
{
    const double binHz = rate / 32768.0;
    double e = 0.0;
    // Sums bins ceil(from / binHz) to floor(to / binHz) inclusive. For 192..208 Hz at 48 kHz that
    // gives bins 132 to 141.
    for (int k = (int) std::ceil (fromHz / binHz); k <= (int) std::floor (toHz / binHz); ++k)
        e += p[(size_t) k];
    return e;
}

/** Energy within 8 Hz of the harmonics first..30 of 200 Hz. */
double harmonicEnergy (const std::vector<double>& p, double rate, int first)
{
    double e = 0.0;
    // first = 1 sums all partials; first = 3 starts at 600 Hz and so leaves out the two lowest.
    for (int k = first; k <= 30; ++k)
        e += bandEnergy (p, 200.0 * k - 8.0, 200.0 * k + 8.0, rate);
    return e;
}
} // namespace

TEST (SpectralThinnerStream, EndToEndEnergyPlacementFollowsShape)
{
    const double rate = 48000.0;
    // 4096 samples of latency, 16384 samples to settle, then the 32768 that are analysed.
    const int total = 4096 + 16384 + 32768;
    const auto in = toneAndNoise (2, total, rate, 23);

    struct Result
    {
        double total, partials, overtones, body;
    };
    auto measure = [&] (double shape)
    {
        SpectralThinner t;
        t.prepare (rate, 2);
        const auto out = run (t, in, paramsFor (1.0, shape));
        for (const auto& ch : out)
            for (double v : ch)
                EXPECT_TRUE (std::isfinite (v));

        // The removed component lines up with the input at exactly the latency.
        const int latency = t.getLatencySamples();
        int bestLag = 0;
        double best = -1.0;
        // Searches lags of ±100 samples around the latency over the last 16384 samples. The
        // earliest index read is 36864 - 4096 - 100, which stays in range.
        for (int d = -100; d <= 100; ++d)
        {
            double corr = 0.0;
            for (int i = total - 16384; i < total; ++i)
                corr += out[0][(size_t) i] * in[0][(size_t) (i - latency - d)];
            if (corr > best)
            {
                best = corr;
                bestLag = d;
            }
        }
        EXPECT_EQ (bestLag, 0);

        // Spectrum of the final 32768 samples of channel 0, starting at sample 20480.
        const auto p = spectrumOf (out[0], total - 32768);
        // Four measures: total is 20 Hz..20 kHz, partials is harmonics 1..30, overtones is
        // harmonics 3..30, and body is 130..520 Hz.
        return Result { bandEnergy (p, 20.0, 20000.0, rate), harmonicEnergy (p, rate, 1),
                        harmonicEnergy (p, rate, 3), bandEnergy (p, 130.0, 520.0, rate) };
    };

    // Shape 0 and Shape 1 run on the same input with fresh thinners.
    const Result harmonics = measure (0.0);
    const Result body = measure (1.0);

    // Almost all that goes lies on the tone's partials, the quiet noise keeps its level.
    EXPECT_GT (harmonics.partials / harmonics.total, 0.95);
    EXPECT_GT (body.partials / body.total, 0.95);
    // Shape 0 takes its share from the overtones above the body range ...
    EXPECT_GT (harmonics.overtones / harmonics.total, 2.5 * body.overtones / body.total);
    // ... Shape 1 within an octave of 260 Hz, far more there than Shape 0 does.
    EXPECT_GT (body.body / body.total, 0.8);
    // An absolute comparison: Shape 1 must remove more than three times as much body energy as
    // Shape 0.
    EXPECT_GT (body.body, 3.0 * harmonics.body);
}
