/*
 * Exercises PelloraProcessor's block driver directly, reaching its engine, scratch buffer and
 * counters through the test-access friends. Most tests put the processor in a pass-through Live
 * setting, so output must equal input sample for sample. markTaps fills the engine's input and
 * output taps with a sentinel before a block, and engineRan then checks whether the input tap was
 * overwritten, which shows whether the engine ran at all. The cases cover blocks before prepare,
 * scratch sizing, long blocks cut into scratch-length pieces, channel counts unlike the prepared
 * ones, bypass, empty and non-finite blocks, the floating-point mode and both sample precisions.
 */
#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

using EngineAccess = ThinningEngineTestAccess;
using ProcessorAccess = PelloraProcessorTestAccess;

using pelr::test::setPlain;

namespace
{
// Far outside the -0.5..0.5 range of fillNoise, so a tap still holding it was not written by a
// block of that noise.
constexpr double tapSentinel = 12345.0;

// Repeatable noise for a given seed, each sample drawn in -0.5..0.5.
template <typename Sample> void fillNoise (juce::AudioBuffer<Sample>& buffer, int seed)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (Sample) (random.nextFloat() - 0.5f));
}

// Live, Mix 0 %, Auto gain off, Output 0 dB: the engine writes its dry input back unchanged.
void setIdentityLive (juce::AudioProcessorValueTreeState& tree)
{
    // Only these three are set; Output keeps its 0 dB default and everything else its default too.
    setPlain (tree, "quality", 0.0f);
    setPlain (tree, "mix", 0.0f);
    setPlain (tree, "autoGain", 0.0f);
}

void markTaps (PelloraProcessor& p)
{
    auto& inputTap = EngineAccess::inputTap (ProcessorAccess::engine (p));
    auto& outputTap = EngineAccess::outputTap (ProcessorAccess::engine (p));
    // Both taps are filled, so engineRan can tell from slot 0 whether the engine processed
    // anything.
    std::fill (inputTap.begin(), inputTap.end(), tapSentinel);
    std::fill (outputTap.begin(), outputTap.end(), tapSentinel);
}

bool engineRan (const PelloraProcessor& p)
{
    // Only the first input-tap slot is checked; each piece the engine runs writes from slot 0 on.
    return p.getEngine().getInputTap()[0] != tapSentinel;
}

// Exact comparison of one channel from each buffer over a's length; b must be at least as long.
template <typename Sample>
bool sameSamples (const juce::AudioBuffer<Sample>& a, int chA, const juce::AudioBuffer<Sample>& b, int chB)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (chA, i) != b.getSample (chB, i))
            return false;
    return true;
}

template <typename Sample> bool isSilent (const juce::AudioBuffer<Sample>& a, int ch)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (ch, i) != 0)
            return false;
    return true;
}

// Returns whether the processor accepted a mono-in, mono-out layout.
bool setMono (PelloraProcessor& p)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    return p.setBusesLayout (mono);
}
} // namespace

TEST (ProcessorBlock, BeforePrepareBlocksPassUnchangedButExtraChannelsAreCleared)
{
    PelloraProcessor p;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (4, 256), original;
    fillNoise (buffer, 1);
    original.makeCopyOf (buffer);

    // Never prepared: the driver leaves the first two channels alone, clears the rest, pushes
    // nothing to the analyser and keeps its constructor values of two channels at 48 kHz.
    p.processBlock (buffer, midi);

    EXPECT_TRUE (sameSamples (buffer, 0, original, 0));
    EXPECT_TRUE (sameSamples (buffer, 1, original, 1));
    EXPECT_TRUE (isSilent (buffer, 2));
    EXPECT_TRUE (isSilent (buffer, 3));
    EXPECT_EQ (p.analyser.fifo.getNumReady(), 0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (ProcessorAccess::numChannels (p), 2);
    EXPECT_EQ (ProcessorAccess::sampleRate (p).load(), 48000.0);
}

TEST (ProcessorBlock, PrepareSizesTheScratchFromLayoutAndBlockSize)
{
    struct Case
    {
        bool mono;
        int maxBlock;
        int channels, samples;
    };
    // The scratch has the layout's channel count and max(maxBlock, 64) samples, so both 16 and 0
    // give 64.
    const Case cases[] = {
        { false, 512, 2, 512 }, { false, 16, 2, 64 }, { true, 1024, 1, 1024 }, { true, 0, 1, 64 }
    };

    for (const auto& c : cases)
    {
        PelloraProcessor p;
        if (c.mono)
        {
            ASSERT_TRUE (setMono (p));
        }

        p.prepareToPlay (44100.0, c.maxBlock);
        EXPECT_EQ (p.analyser.sampleRate.load(), 44100.0);
        EXPECT_EQ (ProcessorAccess::numChannels (p), c.channels);
        EXPECT_EQ (ProcessorAccess::workBuffer (p).getNumChannels(), c.channels);
        EXPECT_EQ (ProcessorAccess::workBuffer (p).getNumSamples(), c.samples);
        EXPECT_EQ (ProcessorAccess::sampleRate (p).load(), 44100.0);
    }
}

TEST (ProcessorBlock, LongBlockRunsInPiecesOfTheScratchLength)
{
    PelloraProcessor p;
    setIdentityLive (p.parameters);
    // A host maximum of 16 still gives a 64-sample scratch, so a 100-sample block splits into 64
    // then 36.
    p.prepareToPlay (48000.0, 16);
    ASSERT_EQ (ProcessorAccess::workBuffer (p).getNumSamples(), 64);

    juce::MidiBuffer midi;
    juce::AudioBuffer<double> buffer (2, 100), original;
    fillNoise (buffer, 2);
    original.makeCopyOf (buffer);
    markTaps (p);

    p.processBlock (buffer, midi);

    EXPECT_TRUE (sameSamples (buffer, 0, original, 0));
    EXPECT_TRUE (sameSamples (buffer, 1, original, 1));

    // Each piece is followed by a push of its length into the analyser.
    EXPECT_EQ (p.analyser.fifo.getNumReady(), 100);

    // The taps hold the last piece (36 samples from 64 on) over the first piece's values 36..63.
    auto mean = [&] (int i) { return 0.5 * (original.getSample (0, i) + original.getSample (1, i)); };
    for (int i = 0; i < 36; ++i)
        EXPECT_DOUBLE_EQ (p.getEngine().getInputTap()[(size_t) i], mean (64 + i)) << i;
    for (int i = 36; i < 64; ++i)
        EXPECT_DOUBLE_EQ (p.getEngine().getInputTap()[(size_t) i], mean (i)) << i;
}

TEST (ProcessorBlock, IdentitySettingsPassFloatAndDoubleUnchanged)
{
    PelloraProcessor p;
    setIdentityLive (p.parameters);
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> f (2, 512), fOriginal;
    fillNoise (f, 3);
    fOriginal.makeCopyOf (f);
    p.processBlock (f, midi);
    EXPECT_TRUE (sameSamples (f, 0, fOriginal, 0));
    EXPECT_TRUE (sameSamples (f, 1, fOriginal, 1));

    juce::AudioBuffer<double> d (2, 512), dOriginal;
    fillNoise (d, 4);
    // Scaling by 1 + 1e-12 gives values a float round trip would change, so equality shows the
    // double path never narrows to float.
    for (int i = 0; i < 512; ++i)
        d.setSample (0, i, d.getSample (0, i) * (1.0 + 1e-12)); // values no float can hold
    dOriginal.makeCopyOf (d);
    p.processBlock (d, midi);
    EXPECT_TRUE (sameSamples (d, 0, dOriginal, 0));
    EXPECT_TRUE (sameSamples (d, 1, dOriginal, 1));
}

TEST (ProcessorBlock, ChannelCountsOtherThanPrepared)
{
    juce::MidiBuffer midi;

    {
        SCOPED_TRACE ("four channels on a stereo-prepared processor");
        PelloraProcessor p;
        setIdentityLive (p.parameters);
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (4, 256), original;
        fillNoise (buffer, 5);
        original.makeCopyOf (buffer);
        markTaps (p);
        p.processBlock (buffer, midi);
        // The first two channels run through the engine and come back unchanged, while the two
        // beyond the prepared count are cleared.
        EXPECT_TRUE (engineRan (p));
        EXPECT_TRUE (sameSamples (buffer, 0, original, 0));
        EXPECT_TRUE (sameSamples (buffer, 1, original, 1));
        EXPECT_TRUE (isSilent (buffer, 2));
        EXPECT_TRUE (isSilent (buffer, 3));
    }
    {
        SCOPED_TRACE ("stereo on a mono-prepared processor");
        PelloraProcessor p;
        ASSERT_TRUE (setMono (p));
        setIdentityLive (p.parameters);
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256), original;
        fillNoise (buffer, 6);
        original.makeCopyOf (buffer);
        markTaps (p);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (engineRan (p));
        EXPECT_TRUE (sameSamples (buffer, 0, original, 0));
        EXPECT_TRUE (isSilent (buffer, 1));
        // With one prepared channel the input tap holds channel 0 itself rather than a mean.
        EXPECT_DOUBLE_EQ (p.getEngine().getInputTap()[7], original.getSample (0, 7));
    }
    {
        SCOPED_TRACE ("mono on a stereo-prepared processor");
        PelloraProcessor p;
        p.prepareToPlay (48000.0, 256);
        // Set after prepare, so only a block that takes a settings snapshot would hand 80 to the
        // engine.
        setPlain (p.parameters, "amount", 80.0f);
        juce::AudioBuffer<float> buffer (1, 256), original;
        fillNoise (buffer, 7);
        original.makeCopyOf (buffer);
        markTaps (p);
        p.processBlock (buffer, midi);
        // One channel is too few for a stereo-prepared processor: the block returns before the
        // snapshot, the engine and the analyser, leaving the samples as they came.
        EXPECT_FALSE (engineRan (p));
        EXPECT_TRUE (sameSamples (buffer, 0, original, 0));
        EXPECT_DOUBLE_EQ (p.getEngine().getSettings().amount, 30.0); // no snapshot was taken
        EXPECT_EQ (p.analyser.fifo.getNumReady(), 0);
    }
}

TEST (ProcessorBlock, BypassedProcessingRunsTheEngineWithBypassOn)
{
    PelloraProcessor p;
    p.prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> f (2, 128);
    juce::AudioBuffer<double> d (2, 128);
    fillNoise (f, 8);
    fillNoise (d, 9);

    markTaps (p);
    // The bypassed entry point still runs the engine, with bypass on in its settings.
    p.processBlockBypassed (f, midi);
    EXPECT_TRUE (engineRan (p));
    EXPECT_TRUE (p.getEngine().getSettings().bypass);

    p.processBlock (f, midi);
    // A normal block takes a new snapshot with bypass off, and the bypass parameter stays 0
    // throughout, so the flag comes only from which entry point was called.
    EXPECT_FALSE (p.getEngine().getSettings().bypass);

    p.processBlockBypassed (d, midi);
    EXPECT_TRUE (p.getEngine().getSettings().bypass);
    EXPECT_EQ (p.parameters.getRawParameterValue ("bypass")->load(), 0.0f);
}

TEST (ProcessorBlock, ZeroSampleBlockTakesCurveAndSnapshotOnly)
{
    PelloraProcessor p;
    p.prepareToPlay (48000.0, 128);

    ThinningCurve c;
    c.numPoints = 1;
    c.points[0] = { 500.0, 0.5, 2.0 };
    p.setCurve (c);
    setPlain (p.parameters, "amount", 55.0f);
    // The curve and the amount change are pending: the applied version still lags the stored one.
    ASSERT_NE (ProcessorAccess::appliedCurveVersion (p), p.getCurveVersion());

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty (2, 0);
    markTaps (p);
    // A zero-length block still takes the pending curve and the settings snapshot but never
    // reaches the engine.
    p.processBlock (empty, midi);

    EXPECT_EQ (ProcessorAccess::appliedCurveVersion (p), p.getCurveVersion());
    EXPECT_DOUBLE_EQ (p.getEngine().getSettings().amount, 55.0);
    EXPECT_FALSE (engineRan (p));
}

TEST (ProcessorBlock, NonFiniteInputSamplesBecomeSilenceAndFiniteOnesStay)
{
    PelloraProcessor p;
    setIdentityLive (p.parameters);
    p.prepareToPlay (48000.0, 64);

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 64), original;
    fillNoise (buffer, 10);
    // The bad values land at channel 0 sample 3, channel 1 sample 13 and channel 0 sample 23.
    for (int k = 0; k < 3; ++k)
        buffer.setSample (k % 2, 10 * k + 3, bad[k]);
    original.makeCopyOf (buffer);

    p.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
        {
            const float in = original.getSample (ch, i);
            // Under the identity settings finite input comes through bit for bit and each
            // non-finite sample becomes exactly zero.
            EXPECT_EQ (buffer.getSample (ch, i), std::isfinite (in) ? in : 0.0f) << ch << ' ' << i;
        }
}

TEST (ProcessorBlock, OutputIsFiniteAgainSoonAfterANonFiniteBlock)
{
    for (bool hq : { false, true })
    {
        SCOPED_TRACE (hq ? "HQ" : "Live");
        PelloraProcessor p;
        setPlain (p.parameters, "quality", hq ? 1.0f : 0.0f);
        setPlain (p.parameters, "restore", 50.0f);
        constexpr int block = 512;
        p.prepareToPlay (48000.0, block);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        // NaN at every third sample, on channel 0 or 1 by the index's parity, plus one infinity at
        // channel 0 sample 1.
        for (int i = 0; i < block; i += 3)
            buffer.setSample (i % 2, i, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (0, 1, std::numeric_limits<float>::infinity());
        p.processBlock (buffer, midi);

        // One latency plus one HQ frame (4096 samples at 48 kHz) after the bad block, everything is finite.
        const int settle = ThinningEngine::getLatencyForQuality (48000.0, hq) + 4096;
        // done counts the samples that went through before the current block, starting with the
        // bad block's 512. In HQ at 48 kHz settle is 4096 + 4096 = 8192, so checking starts at
        // absolute sample 8704, which is 8192 samples after the bad block ends.
        int done = block;
        bool finiteAfterSettle = true;
        for (int b = 0; b < 40; ++b, done += block)
        {
            fillNoise (buffer, 100 + b);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    if (done + i >= settle + block && !std::isfinite (buffer.getSample (ch, i)))
                        finiteAfterSettle = false;
        }
        EXPECT_TRUE (finiteAfterSettle);
    }
}

#if defined(__x86_64__)
TEST (ProcessorBlock, FloatingPointModeIsRestoredOnEveryWayOut)
{
    // The mask as named ftzDaz; the loop runs once with these bits cleared in the host's mode and
    // once with them set.
    const unsigned int ftzDaz = 0x8040;
    const unsigned int saved = _mm_getcsr();
    juce::MidiBuffer midi;

    for (unsigned int hostMode : { saved & ~ftzDaz, saved | ftzDaz })
    {
        PelloraProcessor unprepared, prepared;
        prepared.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> f (2, 64);
        juce::AudioBuffer<double> mono (1, 64);
        f.clear();
        mono.clear();

        // Each entry point, including the two early returns, must leave the control register
        // exactly as the host set it.
        _mm_setcsr (hostMode);
        unprepared.processBlock (f, midi); // early way out: not prepared
        EXPECT_EQ (_mm_getcsr(), hostMode);
        prepared.processBlock (mono, midi); // early way out: too few channels
        EXPECT_EQ (_mm_getcsr(), hostMode);
        prepared.processBlock (f, midi);
        EXPECT_EQ (_mm_getcsr(), hostMode);
        prepared.processBlockBypassed (f, midi);
        EXPECT_EQ (_mm_getcsr(), hostMode);
    }

    // The test thread's own mode is put back after both rounds.
    _mm_setcsr (saved);
}
#endif

TEST (ProcessorBlock, AnyBlockSizeUpToEightThousandSamples)
{
    PelloraProcessor p;
    setIdentityLive (p.parameters);
    p.prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;

    // Sizes on both sides of 32, 64 and 256, and far past the prepared 256, which the driver must
    // cut into scratch-length pieces.
    for (int n : { 1, 2, 31, 32, 33, 63, 64, 255, 256, 257, 1000, 4097, 8192 })
    {
        juce::AudioBuffer<double> buffer (2, n), original;
        fillNoise (buffer, n);
        original.makeCopyOf (buffer);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (sameSamples (buffer, 0, original, 0)) << n;
        EXPECT_TRUE (sameSamples (buffer, 1, original, 1)) << n;
    }
}

TEST (ProcessorBlock, HostSamplesGoThroughTheEngineInBothPrecisions)
{
    // Live, Mix 0 %, Auto gain off: the engine's output is the input times the Output gain from the first sample.
    const double gain = std::pow (10.0, -6.0 / 20.0);
    juce::MidiBuffer midi;

    PelloraProcessor p;
    setIdentityLive (p.parameters);
    setPlain (p.parameters, "output", -6.0f);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> f (2, 256), fIn;
    fillNoise (f, 11);
    fIn.makeCopyOf (f);
    p.processBlock (f, midi);

    juce::AudioBuffer<double> d (2, 256), dIn;
    fillNoise (d, 12);
    dIn.makeCopyOf (d);
    p.processBlock (d, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
        {
            // The float result must equal the product taken in double and rounded once to float;
            // the double result is allowed 1e-15.
            EXPECT_EQ (f.getSample (ch, i), (float) (fIn.getSample (ch, i) * gain)) << ch << ' ' << i;
            EXPECT_NEAR (d.getSample (ch, i), dIn.getSample (ch, i) * gain, 1e-15) << ch << ' ' << i;
        }
}
