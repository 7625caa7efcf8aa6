/*
 * Tests ThinningEngine, which joins a clip restorer, an HQ spectral thinner with latency, a
 * zero-latency Live thinner, the dry/wet mix, delta, bypass, output gain and a K-weighted loudness
 * match. Calls run through the engine in place in cycled sizes, and the test access classes reach
 * settings, delay lines, fades, curves and the thinners themselves. The tests cover latency per
 * rate, bit-identity across call sizes, the mix algebra, the per-chunk ramps, mode-switch fades,
 * curve propagation, taps, allocation-free processing, refused prepares and soak runs. ModelEngine
 * rebuilds the mixer step by step, 32-sample chunk by chunk, and the engine must match it to
 * within 1e-12.
 */
#include "engine/ThinningEngine.h"
#include "engine/KWeightingFilter.h"
#include "engine/ThinningParams.h"

#include "support/AllocationCounter.h"
#include "support/EngineTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using EngineAccess = ThinningEngineTestAccess;
using HqAccess = SpectralThinnerTestAccess;
using LiveAccess = LiveThinnerTestAccess;

namespace
{
using Signal = std::vector<std::vector<double>>;

constexpr double pi = 3.14159265358979323846;

/** A harmonic-rich tone with a little noise, the kind of material the thinners work on. */
Signal makeMaterial (int numChannels, int numSamples, double fs, unsigned seed = 7)
{
    // Gaussian noise with standard deviation 0.02 under the tone.
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 0.02);
    Signal s ((size_t) numChannels, std::vector<double> ((size_t) numSamples));

    for (int i = 0; i < numSamples; ++i)
    {
        double tone = 0.0;
        for (int h = 1; h <= 8; ++h)
            tone += 0.3 / h * std::sin (2.0 * pi * 220.0 * h * i / fs + h);

        for (auto& ch : s)
            ch[(size_t) i] = tone + noise (rng);
    }

    return s;
}

Signal constantSignal (int numChannels, int numSamples, double value)
{
    return Signal ((size_t) numChannels, std::vector<double> ((size_t) numSamples, value));
}

/** Runs a signal through the engine in calls of the given sizes (cycled), returning the output. */
Signal run (ThinningEngine& engine, Signal signal, const std::vector<int>& callSizes = { 512 })
{
    // signal is taken by value, so the copy is processed in place and returned while the caller's
    // input stays untouched.
    const int total = (int) signal[0].size();
    std::vector<double*> ptrs (signal.size());
    size_t nextSize = 0;

    for (int pos = 0; pos < total;)
    {
        // Sizes cycle and the last call is clipped to the remaining samples.
        const int n = std::min (callSizes[nextSize++ % callSizes.size()], total - pos);
        for (size_t c = 0; c < signal.size(); ++c)
            ptrs[c] = signal[c].data() + pos;
        engine.process (ptrs.data(), n);
        pos += n;
    }

    return signal;
}

EngineSettings quietSettings (bool hq)
{
    // Auto gain off, so the level depends only on the controls a test sets.
    EngineSettings s;
    s.hq = hq;
    s.autoGain = false;
    return s;
}

void prepare (ThinningEngine& e, const EngineSettings& s, double fs = 48000.0, int channels = 2,
              int block = 512)
{
    // Settings go in before prepare; FirstChunkUsesTargetsDirectly shows they then apply from the
    // first sample without a ramp.
    e.setSettings (s);
    e.prepare (fs, channels, block);
}
} // namespace

TEST (ThinningEngine, LatencyFollowsRateInHqOnly)
{
    struct Case
    {
        double fs;
        bool hq;
        int latency;
    };
    // Live is always 0. HQ is 4096 up to and including 50000 Hz, 8192 up to and including 100000
    // Hz, and 16384 above. The x.5 rates show the boundaries are inclusive.
    const Case cases[] = {
        { 44100, false, 0 },    { 192000, false, 0 },      { 44100, true, 4096 },
        { 50000, true, 4096 },  { 50000.5, true, 8192 },   { 96000, true, 8192 },
        { 100000, true, 8192 }, { 100000.5, true, 16384 }, { 192000, true, 16384 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ThinningEngine::getLatencyForQuality (c.fs, c.hq), c.latency) << c.fs << " " << c.hq;

    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        ThinningEngine e;
        prepare (e, quietSettings (true), fs);
        // The spectral thinner inside the engine reports the same latency as the static query.
        EXPECT_EQ (EngineAccess::spectral (e).getLatencySamples(),
                   ThinningEngine::getLatencyForQuality (fs, true));
    }
}

TEST (ThinningEngine, ResultDoesNotDependOnCallSizes)
{
    // Soft-clipped material with Restore on, so that the estimator runs and its estimate moves: every
    // schedule in the engine is counted in samples, so host blocks of any size give the same bits.
    const std::vector<std::vector<int>> callSizes = {
        { 1 }, { 32 }, { 512 }, { 1, 70, 513, 6, 32, 1000, 33 }
    };
    Signal input (2, std::vector<double> (24000));
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        // A tanh soft-clipped 220 Hz sine at 0.6 gives the restorer something to estimate; the
        // right channel is the same at half level.
        input[0][i] = 0.6 * std::tanh (2.0 * std::sin (2.0 * pi * 220.0 * (double) i / 48000.0));
        input[1][i] = 0.5 * input[0][i];
    }

    for (bool hq : { false, true })
        for (bool character : { false, true })
        {
            SCOPED_TRACE (testing::Message()
                          << (hq ? "HQ" : "Live") << (character ? " Character" : " Clean"));
            auto s = quietSettings (hq);
            s.amount = 80.0;
            s.restore = 60.0;
            s.character = character;

            ThinningEngine reference;
            // Each run is prepared with a maximum block of 4096; the reference goes in whole
            // 4096-sample calls.
            prepare (reference, s, 48000.0, 2, 4096);
            const auto whole = run (reference, input, { 4096 });
            EXPECT_GT (reference.getRestoreEstimate(), 0.1) << "the estimator must have moved";

            for (const auto& sizes : callSizes)
            {
                ThinningEngine e;
                prepare (e, s, 48000.0, 2, 4096);
                const auto pieces = run (e, input, sizes);
                for (size_t c = 0; c < 2; ++c)
                    for (size_t i = 0; i < input[0].size(); ++i)
                        ASSERT_EQ (whole[c][i], pieces[c][i])
                            << "calls of " << sizes.size() << " sizes from " << sizes[0] << ", sample " << i;
                EXPECT_EQ (e.getRestoreEstimate(), reference.getRestoreEstimate());
            }
        }
}

TEST (ThinningEngine, LiveAtMixZeroIsExactPassThrough)
{
    // Live has no latency, so at mix 0 the output is the input bit for bit, even at Amount 100 %.
    auto s = quietSettings (false);
    s.mix = 0.0;
    s.amount = 100.0;
    ThinningEngine e;
    prepare (e, s);
    const auto input = makeMaterial (2, 4000, 48000.0);
    const auto out = run (e, input, { 70 });
    EXPECT_EQ (out, input);
}

TEST (ThinningEngine, BypassGivesInputLinedUpWithLatency)
{
    for (bool hq : { false, true })
    {
        auto s = quietSettings (hq);
        s.bypass = true;
        s.amount = 100.0;
        // Amount 100 % and Output -12 dB are both set, yet bypass must still give the bare input:
        // bypass overrides the output gain.
        s.output = -12.0;
        ThinningEngine e;
        prepare (e, s);
        const int latency = ThinningEngine::getLatencyForQuality (48000.0, hq);
        const auto input = makeMaterial (2, 12000, 48000.0);
        const auto out = run (e, input);

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[0].size(); ++i)
            {
                // In HQ the first latencySamples outputs are zero, taken from the cleared delay
                // line.
                const double expected = (int) i >= latency ? input[c][i - (size_t) latency] : 0.0;
                ASSERT_NEAR (out[c][i], expected, 1e-12) << "hq " << hq << " sample " << i;
            }
    }
}

TEST (ThinningEngine, DeltaIsWhatTheMixTakesAway)
{
    // Delta gives (D - W) m and the plain mix D + (W - D) m, so the two add up to the aligned dry input.
    for (double mix : { 100.0, 50.0 })
        for (bool hq : { false, true })
        {
            auto s = quietSettings (hq);
            s.amount = 100.0;
            s.mix = mix;
            ThinningEngine plain, delta;
            prepare (plain, s);
            s.delta = true;
            prepare (delta, s);

            const auto input = makeMaterial (2, 12000, 48000.0);
            const auto a = run (plain, input);
            const auto b = run (delta, input);
            // The identity holds from the latency on, once the delayed dry input has arrived.
            const size_t latency = (size_t) ThinningEngine::getLatencyForQuality (48000.0, hq);

            double removedEnergy = 0.0;
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = latency; i < input[0].size(); ++i)
                {
                    ASSERT_NEAR (a[c][i] + b[c][i], input[c][i - latency], 1e-12)
                        << mix << " " << hq << " " << i;
                    removedEnergy += b[c][i] * b[c][i];
                }

            // Rules out a trivial pass in which nothing was removed and the plain output is just
            // the dry input.
            EXPECT_GT (removedEnergy, 1e-3) << "thinning at Amount 100 % must remove something";
        }
}

TEST (ThinningEngine, FirstChunkUsesTargetsDirectly)
{
    auto s = quietSettings (false);
    s.mix = 0.0;
    s.output = -6.0;
    ThinningEngine e;
    prepare (e, s, 48000.0, 1);
    const auto input = makeMaterial (1, 300, 48000.0);
    // A single call of 300 samples covers ten chunks: 32 each, then 12.
    const auto out = run (e, input);
    const double gain = std::pow (10.0, -6.0 / 20.0);

    // The first chunk starts directly at the target, so every sample is exactly input × 10^(-6/20)
    // ≈ input × 0.501, with no ramp from 0 dB.
    for (size_t i = 0; i < input[0].size(); ++i)
        ASSERT_EQ (out[0][i], input[0][i] * gain) << i;
}

TEST (ThinningEngine, OutputChangeRampsByOnePolePerChunkAndLinearlyWithin)
{
    const double fs = 48000.0;
    auto s = quietSettings (false);
    s.mix = 0.0;
    ThinningEngine e;
    prepare (e, s, fs, 1);
    // 64 samples at 0 dB prime the engine, so the later change goes through the smoothing.
    run (e, constantSignal (1, 64, 1.0));

    EngineAccess::settings (e).output = -6.0;
    const auto out = run (e, constantSignal (1, 70, 1.0), { 70 });

    const double target = std::pow (10.0, -6.0 / 20.0);
    // A 70-sample call runs as chunks of 32, 32 and 6.
    const int chunks[] = { 32, 32, 6 };
    double previous = 1.0;
    size_t i = 0;

    for (int n : chunks)
    {
        // One-pole step per chunk with a 20 ms time constant. At 48 kHz, n = 32 gives a = 1 -
        // exp(-32 / 960) ≈ 0.0328.
        const double a = 1.0 - std::exp (-n / (0.02 * fs));
        const double next = previous + (target - previous) * a;
        for (int k = 0; k < n; ++k, ++i)
            ASSERT_NEAR (out[0][i], previous + (next - previous) * (k + 1) / n, 1e-14) << i;
        previous = next;
    }
}

TEST (ThinningEngine, SwitchToLiveFadesInFromSilence)
{
    auto s = quietSettings (true);
    s.mix = 0.0;
    ThinningEngine e;
    prepare (e, s, 48000.0, 1);
    // 6000 samples in HQ fill the delay lines before the switch.
    run (e, constantSignal (1, 6000, 1.0));

    EngineAccess::settings (e).hq = false;
    const auto out = run (e, constantSignal (1, 400, 1.0));
    ASSERT_EQ (EngineAccess::fadeLength (e), 240);
    // After the switch to Live the output fades in over 240 samples: sample i is i / 240, starting
    // at exactly 0.
    EXPECT_EQ (out[0][0], 0.0);

    for (size_t i = 0; i < 400; ++i)
        ASSERT_NEAR (out[0][i], i < 240 ? i / 240.0 : 1.0, 1e-15) << i;

    // The dry delay lines are zero after the switch, so nothing from the HQ run is left in them.
    for (const auto& line : EngineAccess::dryDelay (e))
        for (double v : line)
            ASSERT_EQ (v, 0.0);
}

TEST (ThinningEngine, FadeLengthIsFiveMilliseconds)
{
    ThinningEngine e;
    prepare (e, quietSettings (false), 44100.0);
    // 5 ms truncated: 0.005 × 44100 = 220.5 gives 220, and 48 kHz gives 240. prepare may be called
    // again on the same engine.
    EXPECT_EQ (EngineAccess::fadeLength (e), 220);
    prepare (e, quietSettings (false), 48000.0);
    EXPECT_EQ (EngineAccess::fadeLength (e), 240);
}

TEST (ThinningEngine, AutoGainMatchesKWeightedLoudness)
{
    const double fs = 48000.0;
    for (bool hq : { false, true })
    {
        auto s = quietSettings (hq);
        s.autoGain = true;
        s.amount = 100.0;
        s.shape = 50.0;
        ThinningEngine plain, matched;
        s.autoGain = false;
        prepare (plain, s, fs, 1);
        s.autoGain = true;
        prepare (matched, s, fs, 1);

        // Eight seconds of material; only the last three count, once both the followers and the
        // factor have settled.
        const auto input = makeMaterial (1, 8 * 48000, fs);
        const auto thinned = run (plain, input);
        const auto out = run (matched, input);

        const auto loudnessDb = [fs] (const std::vector<double>& x, size_t from)
        {
            // Each measurement uses a fresh filter run from sample 0, so its state settles before
            // the counted stretch.
            KWeightingFilter k;
            k.prepare (fs, 1);
            double sum = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double y = k.processSample (0, x[i]);
                if (i >= from)
                    sum += y * y;
            }
            // Mean square of the counted samples in dB.
            return 10.0 * std::log10 (sum / double (x.size() - from));
        };

        const size_t settled = 5 * 48000;
        const double inDb = loudnessDb (input[0], settled);
        // The thinned output must lose more than 1 dB, so the match has real work to do; the
        // matched output must come within 0.5 dB of the input.
        EXPECT_LT (loudnessDb (thinned[0], settled), inDb - 1.0) << "the thinning must lose loudness";
        EXPECT_NEAR (loudnessDb (out[0], settled), inDb, 0.5) << "hq " << hq;
    }
}

TEST (ThinningEngine, UnchangedCurveLeavesThinnersAlone)
{
    ThinningEngine e;
    ThinningCurve c;
    // Only point 0 is used; point 4 lies beyond numPoints and goes along unused.
    c.numPoints = 1;
    c.points[0] = { 500.0, 0.0, 1.0 };
    c.points[4] = { 123.0, 1.5, 2.0 };
    e.setCurve (c);
    prepare (e, quietSettings (true));
    EXPECT_EQ (EngineAccess::curve (e).points[4].freq, 123.0);

    auto onlyBeyondCount = c;
    onlyBeyondCount.points[4].freq = 9999.0;
    e.setCurve (onlyBeyondCount);
    // The engine's stored curve stays as it was, because a change beyond numPoints is not seen by
    // sameAs.
    EXPECT_EQ (EngineAccess::curve (e).points[4].freq, 123.0) << "a change beyond numPoints is no change";

    auto moved = c;
    moved.points[0].freq = 600.0;
    e.setCurve (moved);
    EXPECT_EQ (EngineAccess::curve (e).points[0].freq, 600.0);
}

TEST (ThinningEngine, CurveChangedInOneModeReachesTheOtherAtTheSwitch)
{
    // Each thinner must thin along the newest curve from its first chunk after a switch, whichever mode
    // was running when the curve changed.
    ThinningCurve first;
    first.numPoints = 1;
    first.points[0] = { 1500.0, 0.0, 1.0 };
    // The second curve replaces the 1500 Hz cut with a half-octave boost to 2 at 300 Hz.
    auto second = first;
    second.points[0] = { 300.0, 2.0, 0.5 };

    for (bool startHq : { false, true })
    {
        SCOPED_TRACE (testing::Message() << "starting in " << (startHq ? "HQ" : "Live"));
        ThinningEngine e;
        e.setCurve (first);
        prepare (e, quietSettings (startHq));
        // 64 samples in the starting mode, then the curve changes and the mode flips before the
        // next 32 samples.
        run (e, makeMaterial (2, 64, 48000.0));
        e.setCurve (second);

        EngineAccess::settings (e).hq = !startHq;
        run (e, makeMaterial (2, 32, 48000.0));

        // Bin 128 of resolution 0 lies at 1500 Hz, bin 26 (about 304.7 Hz) near the new point; both in the
        // range that resolution masks.
        const auto& r0 = *HqAccess::resolutions (EngineAccess::spectral (e))[0];
        EXPECT_DOUBLE_EQ (r0.curveGain[128], second.valueAt (1500.0));
        EXPECT_GT (r0.curveGain[26], 1.9);

        LiveThinner freshLive;
        freshLive.prepare (48000.0, 2);
        freshLive.setCurve (second);
        // The Live band gains must equal those of a fresh Live thinner given the second curve.
        EXPECT_EQ (LiveAccess::bandGain (EngineAccess::live (e)), LiveAccess::bandGain (freshLive));

        if (startHq)
            continue;

        // Once HQ runs, every bin of every resolution catches up within a few chunks.
        run (e, makeMaterial (2, 8192, 48000.0));
        SpectralThinner freshHq;
        freshHq.prepare (48000.0, 2);
        freshHq.setCurve (second);
        for (size_t m = 0; m < 3; ++m)
            EXPECT_EQ (HqAccess::resolutions (EngineAccess::spectral (e))[m]->curveGain,
                       HqAccess::resolutions (freshHq)[m]->curveGain)
                << m;
    }
}

TEST (ThinningEngine, TapsCarryAlignedDryAndMixWithoutOutputStage)
{
    for (bool hq : { false, true })
    {
        auto s = quietSettings (hq);
        s.amount = 100.0;
        s.mix = 70.0;
        ThinningEngine reference, dressed;
        // A maximum block of 12000 and a single call of 12000 samples, so the taps cover the whole
        // signal.
        prepare (reference, s, 48000.0, 2, 12000);
        s.output = -12.0;
        s.delta = true;
        s.autoGain = true;
        // The dressed engine adds output gain, delta and auto gain; none of these may reach the
        // output tap.
        prepare (dressed, s, 48000.0, 2, 12000);

        const auto input = makeMaterial (2, 12000, 48000.0);
        const auto refOut = run (reference, input, { 12000 });
        run (dressed, input, { 12000 });
        const size_t latency = (size_t) ThinningEngine::getLatencyForQuality (48000.0, hq);

        for (size_t i = 0; i < input[0].size(); ++i)
        {
            // The input tap is the channel mean of the latency-aligned dry input, zero during the
            // HQ latency.
            const double dryMean = i >= latency ? 0.5 * (input[0][i - latency] + input[1][i - latency]) : 0.0;
            ASSERT_NEAR (dressed.getInputTap()[i], dryMean, 1e-15) << i;
            // Exact match, because output stage, delta and auto gain are left out of the tap.
            ASSERT_EQ (dressed.getOutputTap()[i], reference.getOutputTap()[i]) << i;
            // Without auto gain, delta or output the result tap is the output itself.
            ASSERT_NEAR (reference.getOutputTap()[i], 0.5 * (refOut[0][i] + refOut[1][i]), 1e-12) << i;
        }
    }
}

TEST (ThinningEngine, ProcessAllocatesNothingThroughSwitchesCurvesAndExtremes)
{
    ThinningEngine e;
    // Default settings, 48 kHz, stereo, maximum block 512.
    prepare (e, EngineSettings {}, 48000.0, 2, 512);
    auto input = makeMaterial (2, 512, 48000.0);
    std::vector<double*> ptrs { input[0].data(), input[1].data() };
    ThinningCurve curve;
    curve.numPoints = 3;

    pelr::test::ScopedAllocationCounter counter;

    for (int block = 0; block < 400; ++block)
    {
        auto& s = EngineAccess::settings (e);
        // HQ toggles every 50 blocks, so 400 blocks give several switches each way. The other
        // controls change on different periods.
        s.hq = (block / 50) % 2 == 0;
        s.amount = (block % 3) * 50.0;
        s.shape = (block % 5) * 25.0;
        s.restore = (block % 4) * 33.3;
        s.mix = block % 7 == 0 ? 0.0 : 100.0;
        s.output = block % 2 ? -24.0 : 12.0;
        s.autoGain = block % 3 != 0;
        s.delta = block % 11 == 0;
        s.character = block % 2 == 0;
        s.bypass = block % 13 == 0;

        // Every ninth block moves point 0 and changes point 1, so setCurve sees real changes.
        if (block % 9 == 0)
        {
            curve.points[0].freq = 100.0 + block;
            curve.points[1].amount = (block % 3) * 1.0;
            e.setCurve (curve);
        }

        // Call sizes run from 1 to 400 samples, within the 512-sample buffers.
        e.process (ptrs.data(), 1 + block % 512);
    }

    EXPECT_EQ (counter.count(), 0u);
}

TEST (ThinningEngine, PrepareRefusesRatesAndChannelCountsItCannotRunWith)
{
    const struct
    {
        double rate;
        // Non-finite, zero, negative, 0.999 Hz and 1.001e9 Hz rates, and zero or negative channel
        // counts, must all be refused.
        int channels;
    } refused[] = { { std::nan (""), 2 }, { INFINITY, 2 }, { -INFINITY, 1 }, { 0.0, 2 },     { -48000.0, 2 },
                    { 0.999, 2 },         { 1.001e9, 1 },  { 48000.0, 0 },   { 48000.0, -1 } };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        ThinningEngine e;
        EXPECT_FALSE (e.isPrepared());
        prepare (e, EngineSettings {}, 48000.0, 2, 64);
        ASSERT_TRUE (e.isPrepared());

        // A refused prepare leaves the engine unprepared: process then touches neither samples nor taps.
        EXPECT_DEBUG_DEATH (e.prepare (c.rate, c.channels, 64), "");
#ifdef NDEBUG
        EXPECT_FALSE (e.isPrepared());
        const auto in = makeMaterial (2, 100, 48000.0);
        // An unprepared engine leaves the samples untouched.
        EXPECT_EQ (run (e, in, { 100 }), in);

        prepare (e, EngineSettings {}, 48000.0, 2, 64);
        EXPECT_TRUE (e.isPrepared());
        // Preparing again works, and the default settings change the signal.
        EXPECT_NE (run (e, in, { 100 }), in);
#endif
    }

    ThinningEngine fresh;
    const auto in = makeMaterial (1, 40, 48000.0);
    // An engine that was never prepared passes its input through as well.
    EXPECT_EQ (run (fresh, in), in);
}

TEST (ThinningEngine, RunsAtTheEndsOfItsSampleRateRange)
{
    // Far outside audio rates, but every rate-derived range and count still fits: a short run in both modes.
    for (double fs : { ThinningEngine::lowestSampleRate, ThinningEngine::highestSampleRate })
        for (bool hq : { false, true })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << (hq ? "HQ" : "Live"));
            ThinningEngine e;
            auto s = EngineSettings {};
            s.hq = hq;
            s.restore = 100.0;
            s.character = true;
            prepare (e, s, fs, 2, 512);
            ASSERT_TRUE (e.isPrepared());
            // Above 100 kHz the HQ latency is 16384, otherwise 4096.
            EXPECT_EQ (EngineAccess::spectral (e).getLatencySamples(), fs > 100000.0 ? 16384 : 4096);

            std::mt19937 rng (3);
            std::uniform_real_distribution<double> uni (-0.5, 0.5);
            Signal in = constantSignal (2, 40000, 0.0);
            for (auto& ch : in)
                for (auto& v : ch)
                    v = uni (rng);
            for (const auto& ch : run (e, in))
                for (double v : ch)
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 64.0) << v;
        }
}

TEST (ThinningEngine, SoakStaysFiniteAndBounded)
{
    // A fixed seed makes every schedule and input repeatable.
    std::mt19937 rng (2024);
    // The low rates empty some of the rate-derived ranges (HQ resolutions, pitch lags) and hold filters
    // at 0.49 fs; 30 s there is cheap.
    const double rates[] = { 1000.0,  1234.5678, 8000.0,  11025.0, 16000.0,
                             22050.0, 44100.0,   48000.0, 96000.0, 192000.0 };

    for (double fs : rates)
        for (int channels : { 1, 2 })
        {
            ThinningEngine e;
            prepare (e, EngineSettings {}, fs, channels, 1024);

            std::vector<std::vector<double>> block ((size_t) channels, std::vector<double> (1024));
            std::vector<double*> ptrs ((size_t) channels);
            for (int c = 0; c < channels; ++c)
                ptrs[(size_t) c] = block[(size_t) c].data();

            std::uniform_real_distribution<double> uni (-1.0, 1.0);
            // 30 s of samples at each rate, for each of 1 and 2 channels.
            const long total = (long) (30.0 * fs);
            long pos = 0;
            int material = 0, blocksLeft = 0;

            while (pos < total)
            {
                // Each call takes 1 to 1024 samples, the prepared maximum.
                const int n = 1 + (int) (rng() % 1024);

                // Every 1 to 40 calls, new settings, a new curve and new material are drawn.
                if (--blocksLeft <= 0)
                {
                    blocksLeft = 1 + (int) (rng() % 40);
                    material = (int) (rng() % 6);
                    auto& s = EngineAccess::settings (e);
                    // Amount and shape take 0, 25, 50, 75 or 100; restore and mix take 0, 50 or
                    // 100.
                    s.amount = 100.0 * (rng() % 5) / 4.0;
                    s.shape = 100.0 * (rng() % 5) / 4.0;
                    s.restore = 100.0 * (rng() % 3) / 2.0;
                    s.mix = 100.0 * (rng() % 3) / 2.0;
                    // Restore may expand a full-scale input about fivefold (de-clip plus transient lift) and
                    // auto gain adds up to +24 dB: cap Output at +12 dB, or -6 dB with auto gain, so legitimate
                    // peaks stay near 40 and 64 means runaway state.
                    s.autoGain = rng() % 2;
                    // With auto gain the output is -24, -18, -12 or -6 dB; without it -24, -12, 0
                    // or 12 dB.
                    s.output =
                        s.autoGain ? -24.0 + 18.0 * (rng() % 4) / 3.0 : -24.0 + 36.0 * (rng() % 4) / 3.0;
                    s.delta = rng() % 4 == 0;
                    s.character = rng() % 2;
                    // HQ runs two thirds of the time.
                    s.hq = rng() % 3 != 0;
                    s.bypass = rng() % 8 == 0;

                    ThinningCurve curve;
                    // Zero to six points. The frequency is 20 × 1000^u with u in [0, 1), so 20 Hz
                    // up to 20 kHz, the amount is 0..2 and the width 0.3..4. Clamping is applied
                    // on top.
                    curve.numPoints = (int) (rng() % 7);
                    for (int j = 0; j < curve.numPoints; ++j)
                        curve.points[(size_t) j] = { 20.0 * std::pow (1000.0, uni (rng) * 0.5 + 0.5),
                                                     1.0 + uni (rng), 0.3 + 3.7 * (uni (rng) * 0.5 + 0.5) };
                    e.setCurve (curve.clamped());
                }

                for (int i = 0; i < n; ++i, ++pos)
                {
                    double x = 0.0;
                    switch (material)
                    {
                        case 0:
                            x = uni (rng);
                            break; // noise
                        case 1:
                            x = 0.8 * std::sin (2.0 * pi * 110.0 * pos / fs);
                            break; // tone
                        case 2:
                            x = std::tanh (4.0 * std::sin (2.0 * pi * 82.0 * pos / fs));
                            break; // clipped
                        case 3:
                            x = 0.0;
                            break; // silence
                        case 4:
                            x = 1.0;
                            break; // DC
                        default:
                            // A square wave whose half period is int(fs / 200) samples. At 1000 Hz
                            // that is 5 samples, a 100 Hz square.
                            x = (pos / int (fs / 200.0)) % 2 ? 1.0 : -1.0;
                            break; // square
                    }
                    for (auto& ch : block)
                        ch[(size_t) i] = x;
                }

                // The block is processed in place, so the check below reads the engine's output.
                e.process (ptrs.data(), n);

                for (auto& ch : block)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (std::isfinite (ch[(size_t) i]) && std::abs (ch[(size_t) i]) < 64.0)
                            << "fs " << fs << " channels " << channels << " at " << pos << ": "
                            << ch[(size_t) i];
            }
        }
}

//==============================================================================
namespace
{
/** A step-by-step model of the mixer, one chunk step at a time, around its own copies of the thinners and the
    restorer (tested on their own), with the loudness match modelled here too: it guards the optimised engine
    against drift. */
struct ModelEngine
{
    // The curve goes to both thinners before and after their prepare, so it is in place regardless
    // of what prepare does with an earlier curve.
    ModelEngine (double rate, int channels, int maxBlock, const EngineSettings& initial,
                 const ThinningCurve& c)
        : fs (rate), numChannels (channels), s (initial), curve (c)
    {
        spectral->setCurve (curve);
        live->setCurve (curve);
        spectral->prepare (fs, channels);
        live->prepare (fs, channels);
        restorer->prepare (fs, channels);
        spectral->setCurve (curve);
        live->setCurve (curve);
        dryWeighting.prepare (fs, channels);
        mixedWeighting.prepare (fs, channels);
        // The delay lines are as long as the HQ latency; in Live the latency is 0 and they are
        // bypassed.
        const auto latency = (size_t) spectral->getLatencySamples();
        dryDelay.assign ((size_t) channels, std::vector<double> (latency, 0.0));
        wetDelay = dryDelay;
        // Per-chunk buffers of 32 samples, the chunk size process uses.
        dry.assign ((size_t) channels, std::vector<double> (32, 0.0));
        removed = aligned = wet = dry;
        // The taps hold at least one sample and at most maxBlock; samples further into a call are
        // not recorded.
        inputTap.assign ((size_t) std::max (1, maxBlock), 0.0);
        outputTap = inputTap;
        // A 5 ms fade, at least one sample long.
        fadeLength = std::max (1, int (0.005 * fs));
        hq = s.hq;
    }

    // Curves that are sameAs the current one are ignored, so the thinners are only updated on a
    // real change.
    void setCurve (const ThinningCurve& c)
    {
        if (c.sameAs (curve))
            return;
        curve = c;
        spectral->setCurve (curve);
        live->setCurve (curve);
    }

    void process (double* const* x, int count)
    {
        // Splits each call into chunks of 32, the last one shorter: 70 samples give 32, 32, 6.
        for (int offset = 0; offset < count; offset += 32)
            chunk (x, offset, std::min (32, count - offset));
    }

    void chunk (double* const* x, int offset, int n)
    {
        const auto numCh = (size_t) numChannels;
        // On a mode switch, all three processors are reset, the delay lines are cleared, the fade
        // restarts and the delay position goes back to 0.
        if (s.hq != hq)
        {
            hq = s.hq;
            spectral->reset();
            live->reset();
            restorer->reset();
            for (auto* lines : { &dryDelay, &wetDelay })
                for (auto& line : *lines)
                    std::fill (line.begin(), line.end(), 0.0);
            fadeRemaining = fadeLength;
            delayIndex = 0;
        }

        // The first chunk uses a = 1, so every control jumps to its target. After that each chunk
        // takes a one-pole step with a 20 ms time constant: n = 32 at 44.1 kHz gives a ≈ 0.0356.
        const double a = primed ? 1.0 - std::exp (-n / (0.02 * fs)) : 1.0;
        const bool first = !primed;
        // The values at the start of the chunk, from which the in-chunk ramps run to the new
        // values.
        double prev[4] = { mix, output, bypass, delta };
        double gPrev = 1.0 + (factor - 1.0) * autoGain;
        // Snaps to the target once within 1e-9, so a settled control becomes exactly constant and
        // the steady test below can succeed.
        const auto move = [a] (double& v, double target)
        {
            v += (target - v) * a;
            if (std::abs (target - v) < 1e-9)
                v = target;
        };
        move (amount, s.amount / 100.0);
        move (shape, s.shape / 100.0);
        move (restore, s.restore / 100.0);
        move (mix, s.mix / 100.0);
        move (output, std::pow (10.0, s.output / 20.0));
        move (bypass, s.bypass ? 1.0 : 0.0);
        move (delta, s.delta ? 1.0 : 0.0);
        move (autoGain, s.autoGain ? 1.0 : 0.0);
        primed = true;
        // After the first jump the ramps start from the new values, not from the member defaults.
        if (first)
        {
            prev[0] = mix, prev[1] = output, prev[2] = bypass, prev[3] = delta;
            gPrev = 1.0 + (factor - 1.0) * autoGain;
        }
        // The thinners get params built from the smoothed amount and shape.
        const auto params = ThinningParams::make (amount, shape, s.character);

        std::vector<double*> wetPtrs (numCh), removedPtrs (numCh);
        for (size_t c = 0; c < numCh; ++c)
        {
            for (int i = 0; i < n; ++i)
                dry[c][(size_t) i] = wet[c][(size_t) i] = x[c][offset + i];
            wetPtrs[c] = wet[c].data();
            removedPtrs[c] = removed[c].data();
        }
        restorer->process (wetPtrs.data(), n, restore, s.character);
        if (hq)
            spectral->process (wetPtrs.data(), removedPtrs.data(), n, params);
        else
            live->process (wetPtrs.data(), removedPtrs.data(), n, params);

        const int latency = hq ? spectral->getLatencySamples() : 0;
        for (size_t c = 0; c < numCh; ++c)
        {
            // Each sample reads the old dry value before writing the new one, a delay of exactly
            // latency. The swap delays wet the same way.
            int j = delayIndex;
            for (int i = 0; i < n; ++i)
            {
                if (latency == 0)
                {
                    aligned[c][(size_t) i] = dry[c][(size_t) i];
                    continue;
                }
                aligned[c][(size_t) i] = dryDelay[c][(size_t) j];
                dryDelay[c][(size_t) j] = dry[c][(size_t) i];
                std::swap (wet[c][(size_t) i], wetDelay[c][(size_t) j]);
                j = (j + 1) % latency;
            }
        }
        // One shared index per chunk; every channel started from the same j.
        if (latency > 0)
            delayIndex = (delayIndex + n) % latency;
        for (size_t c = 0; c < numCh; ++c)
            for (int i = 0; i < n; ++i)
                wet[c][(size_t) i] -= removed[c][(size_t) i];

        // Loudness match: K-weighted mean squares followed over 0.8 s, factor over 0.15 s, gated at 1e-9.
        double drySum = 0.0, mixedSum = 0.0;
        for (size_t c = 0; c < numCh; ++c)
            for (int i = 0; i < n; ++i)
            {
                const double d = aligned[c][(size_t) i], w = wet[c][(size_t) i];
                // Mix at or above 1 takes the wet sample itself, so full mix is exact.
                const double m = mix >= 1.0 ? w : d + (w - d) * mix;
                drySum += std::pow (dryWeighting.processSample ((int) c, d), 2.0);
                mixedSum += std::pow (mixedWeighting.processSample ((int) c, m), 2.0);
            }
        // A 0.8 s follower on the per-sample mean square over all channels.
        const double follow = 1.0 - std::exp (-n / (0.8 * fs));
        dryLoudness += (drySum / (numChannels * n) - dryLoudness) * follow;
        mixedLoudness += (mixedSum / (numChannels * n) - mixedLoudness) * follow;
        // Below the 1e-9 gate the factor holds its value.
        if (dryLoudness > 1e-9)
        {
            // The square root of the mean-square ratio is an amplitude ratio. It is clamped to
            // 0.5..16, about -6 dB to +24 dB.
            const double t =
                std::clamp (std::sqrt ((dryLoudness + 1e-12) / (mixedLoudness + 1e-12)), 0.5, 16.0);
            factor += (t - factor) * (1.0 - std::exp (-n / (0.15 * fs)));
            if (std::abs (t - factor) < 1e-9)
                factor = t;
        }
        // The smoothed autoGain switch blends between unity and the factor.
        const double gNew = 1.0 + (factor - 1.0) * autoGain;

        // If every ramped value is unchanged, r = 1 uses the end values directly; otherwise
        // everything ramps linearly to reach the new value on the chunk's last sample.
        const bool steady =
            mix == prev[0] && output == prev[1] && bypass == prev[2] && delta == prev[3] && gNew == gPrev;
        for (int i = 0; i < n; ++i)
        {
            const double r = steady ? 1.0 : (i + 1.0) / n;
            const double m = prev[0] + (mix - prev[0]) * r, o = prev[1] + (output - prev[1]) * r;
            const double p = prev[2] + (bypass - prev[2]) * r, t = prev[3] + (delta - prev[3]) * r;
            const double g = gPrev + (gNew - gPrev) * r;
            double f = 1.0;
            // The fade runs 0, 1/L, 2/L, …, counting fadeRemaining down to 0.
            if (fadeRemaining > 0)
                f = 1.0 - fadeRemaining-- / (double) fadeLength;
            double dryMean = 0.0, resultMean = 0.0;
            for (size_t c = 0; c < numCh; ++c)
            {
                const double D = aligned[c][(size_t) i], W = wet[c][(size_t) i];
                const double M = m >= 1.0 ? W : D + (W - D) * m;
                double y = M * g;
                // At full delta the output is the removed share, (D - W) × m.
                if (t > 0.0)
                    y += ((D - W) * m - y) * t;
                // Fade and output gain come after delta and before bypass, so bypass pulls towards
                // a D that carries neither.
                y *= f * o;
                if (p > 0.0)
                    y += (D - y) * p;
                x[c][offset + i] = y;
                dryMean += D / numChannels;
                // The result tap follows mix and bypass only; gain, delta, fade and output are
                // left out.
                resultMean += (p > 0.0 ? M + (D - M) * p : M) / numChannels;
            }
            // Only the first maxBlock samples of a call reach the taps.
            if (offset + i < (int) inputTap.size())
            {
                inputTap[(size_t) (offset + i)] = dryMean;
                outputTap[(size_t) (offset + i)] = resultMean;
            }
        }
    }

    double fs;
    int numChannels;
    EngineSettings s;
    ThinningCurve curve;
    std::unique_ptr<SpectralThinner> spectral = std::make_unique<SpectralThinner>();
    std::unique_ptr<LiveThinner> live = std::make_unique<LiveThinner>();
    std::unique_ptr<ClipRestorer> restorer = std::make_unique<ClipRestorer>();
    KWeightingFilter dryWeighting, mixedWeighting;
    // hq records the mode of the last chunk, so a change in s.hq triggers the reset path; primed
    // marks that the first chunk has run.
    bool hq = true, primed = false;
    int fadeRemaining = 0, fadeLength = 1, delayIndex = 0;
    // Smoothed controls. Their starting values are replaced on the first chunk, where a = 1.
    double amount = 0.0, shape = 0.5, restore = 0.0, mix = 1.0, output = 1.0, bypass = 0.0, autoGain = 1.0,
           delta = 0.0;
    // The loudness followers and the gain factor carry over between chunks.
    double dryLoudness = 0.0, mixedLoudness = 0.0, factor = 1.0;
    Signal dryDelay, wetDelay, dry, removed, aligned, wet;
    std::vector<double> inputTap, outputTap;
};
} // namespace

TEST (ThinningEngine, AgreesWithChunkByChunkModel)
{
    // Every control moves at some point, both modes switch back and forth, the curve changes, and the
    // calls vary in length around the chunk size and beyond the taps.
    for (const double fs : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << fs << " Hz");
        constexpr int maxBlock = 300;
        ThinningCurve curve;
        curve.numPoints = 2;
        curve.points[0] = { 300.0, 1.8, 1.2 };
        curve.points[1] = { 4000.0, 0.3, 2.0 };

        EngineSettings initial;
        initial.restore = 60.0;
        ThinningEngine engine;
        engine.setSettings (initial);
        engine.setCurve (curve);
        engine.prepare (fs, 2, maxBlock);
        // The model starts from the same settings, curve, rate and maximum block as the engine.
        ModelEngine model (fs, 2, maxBlock, initial, curve);

        const int total = int (1.2 * fs);
        Signal a = makeMaterial (2, total, fs);
        for (int i = 0; i < total; ++i)
        {
            a[1][(size_t) i] *= 0.7;
            for (auto& ch : a)
                ch[(size_t) i] = std::tanh (2.0 * ch[(size_t) i]) * (i < total / 3 ? 0.8 : 0.3);
        }
        // b is an identical copy for the model, since both process in place.
        Signal b = a;

        // Sizes around the 32-sample chunk and one of maxBlock + 20, beyond the taps.
        const int sizes[] = { 1, 7, 32, 64, 70, 256, maxBlock + 20, 33, 5 };
        double largest = 0.0;
        int call = 0;
        for (int pos = 0; pos < total; ++call)
        {
            const int n = std::min (sizes[call % 9], total - pos);
            const double t = pos / fs;
            EngineSettings s;
            s.restore = 60.0;
            // The settings follow a schedule in seconds of signal time. HQ is on except between
            // 0.2 s and 0.5 s and after 0.9 s, so the mode switches three times; the other
            // controls change at their own times.
            s.hq = !(t > 0.2 && t < 0.5) && t < 0.9;
            s.output = t > 0.1 ? -6.0 : 0.0;
            s.mix = t > 0.3 ? (t > 0.6 ? 100.0 : 40.0) : 100.0;
            s.delta = t > 0.35 && t < 0.45;
            s.bypass = t > 0.7 && t < 0.8;
            s.autoGain = !(t > 0.55 && t < 0.65);
            s.character = t > 0.5;
            s.amount = t > 0.15 ? 80.0 : 30.0;
            s.shape = t > 0.25 ? 20.0 : 50.0;
            engine.setSettings (s);
            model.s = s;
            // The curve changes once, at the 300th call.
            if (call == 300)
            {
                ThinningCurve changed = curve;
                changed.points[0].amount = 0.2;
                engine.setCurve (changed);
                model.setCurve (changed);
            }

            double* pa[2] = { a[0].data() + pos, a[1].data() + pos };
            double* pb[2] = { b[0].data() + pos, b[1].data() + pos };
            engine.process (pa, n);
            model.process (pb, n);

            // Tap samples are compared only up to maxBlock, as far as the taps reach.
            for (int i = 0; i < std::min (n, maxBlock); ++i)
            {
                ASSERT_NEAR (engine.getInputTap()[(size_t) i], model.inputTap[(size_t) i], 1e-12)
                    << "at " << pos + i;
                ASSERT_NEAR (engine.getOutputTap()[(size_t) i], model.outputTap[(size_t) i], 1e-12)
                    << "at " << pos + i;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = pos; i < pos + n; ++i)
                    largest =
                        std::max (largest, std::abs (a[(size_t) c][(size_t) i] - b[(size_t) c][(size_t) i]));
            pos += n;
        }
        EXPECT_LT (largest, 1e-12);
        EXPECT_NEAR (EngineAccess::loudness (engine).factor, model.factor, 1e-12);
        // The factor must have left 1, so the loudness-match path was actually compared.
        EXPECT_NE (model.factor, 1.0) << "auto gain must have had work to do";
    }
}
