// Every sample rate a host may set: the whole sound path at each rate of a table, and the rates it refuses.

#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ProcessorAccess = PelloraProcessorTestAccess;

using pelr::test::setPlain;

namespace
{
constexpr double pi = 3.14159265358979323846;

bool setLayout (PelloraProcessor& p, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return p.setBusesLayout (layout);
}

/** Noise, or a 110 Hz tone with its harmonics soft-clipped, at half scale; the channels differ a little. */
void fill (juce::AudioBuffer<float>& buffer, bool tone, double rate, long start, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = (double) (start + i) / rate;
            const double v = tone ? 0.5 * std::tanh (2.0 * std::sin (2.0 * pi * 110.0 * t + 0.3 * ch))
                                  : (double) random.nextFloat() - 0.5;
            buffer.setSample (ch, i, (float) v);
        }
}
} // namespace

TEST (ProcessorSampleRate, EveryRateInLiveAndHqStaysFiniteAndBounded)
{
    // From a rate far below any audio interface to four times 192 kHz, the odd rate a conformance checker
    // tries included. Each run is long enough for every unit to work several times at that rate: the HQ
    // frames and Restore's estimator (every half of a frame of 4096, 8192 or 16384 samples), the pitch
    // tracker's analyses, and the output after the HQ latency.
    const double rates[] = { 1000.0,  1234.5678, 8000.0,   11025.0,  16000.0,  22050.0,  44100.0, 48000.0,
                             88200.0, 96000.0,   176400.0, 192000.0, 352800.0, 384000.0, 768000.0 };
    constexpr int blockSize = 512;
    constexpr long totalSamples = 3 * 16384 + 8192;

    for (double rate : rates)
        for (bool hq : { false, true })
            for (int channels : { 1, 2 })
                for (bool tone : { false, true })
                {
                    SCOPED_TRACE (testing::Message()
                                  << rate << " Hz, " << (hq ? "HQ" : "Live") << ", " << channels
                                  << " channel(s), " << (tone ? "tone" : "noise"));
                    PelloraProcessor p;
                    ASSERT_TRUE (setLayout (p, channels));
                    setPlain (p.parameters, "quality", hq ? 1.0f : 0.0f);
                    setPlain (p.parameters, "restore", 100.0f);
                    setPlain (p.parameters, "character", 1.0f);
                    setPlain (p.parameters, "amount", 100.0f);
                    p.prepareToPlay (rate, blockSize);
                    EXPECT_EQ (p.getLatencySamples(), hq ? 4096 * (rate > 100000.0  ? 4
                                                                   : rate > 50000.0 ? 2
                                                                                    : 1)
                                                         : 0);

                    juce::MidiBuffer midi;
                    juce::AudioBuffer<float> buffer (channels, blockSize);
                    juce::Random random (17);
                    float largest = 0.0f;
                    bool finite = true;
                    for (long pos = 0; pos < totalSamples; pos += blockSize)
                    {
                        fill (buffer, tone, rate, pos, random);
                        p.processBlock (buffer, midi);
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < blockSize; ++i)
                            {
                                const float v = buffer.getSample (ch, i);
                                finite = finite && std::isfinite (v);
                                largest = std::max (largest, std::abs (v));
                            }
                    }

                    // Restore may expand a half-scale input several times and auto gain adds up to +24 dB;
                    // far beyond that means runaway state. Something must also come out after the latency.
                    EXPECT_TRUE (finite);
                    EXPECT_LT (largest, 32.0f);
                    EXPECT_GT (largest, 0.01f);
                }
}

TEST (ProcessorSampleRate, RatesThatAreNotFiniteAndAboveZeroOrFarOutsideAudioRatesAreIgnored)
{
    const double refused[] = { std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               0.0,
                               -0.0,
                               -44100.0,
                               1.0e-3,
                               1.0e12 };

    for (double rate : refused)
    {
        SCOPED_TRACE (rate);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 256), original;
        juce::Random random (3);
        fill (buffer, false, 48000.0, 0, random);
        original.makeCopyOf (buffer);

        // As the first preparation: nothing is prepared, blocks pass through unchanged.
        {
            PelloraProcessor p;
            setPlain (p.parameters, "quality", 1.0f);
            p.prepareToPlay (rate, 256);
            EXPECT_EQ (ProcessorAccess::sampleRate (p).load(), 48000.0);
            EXPECT_EQ (p.getLatencySamples(), 0);
            EXPECT_FALSE (ProcessorAccess::engine (p).isPrepared());

            auto b = original;
            p.processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (b.getSample (ch, i), original.getSample (ch, i));
            EXPECT_EQ (p.analyser.fifo.getNumReady(), 0);
        }

        // After a valid preparation: the rate, the latency and the readout stay, audio passes unchanged
        // until the next valid preparation, which brings the processing back.
        PelloraProcessor p;
        setPlain (p.parameters, "quality", 1.0f);
        p.prepareToPlay (96000.0, 256);
        ASSERT_EQ (p.getLatencySamples(), 8192);
        p.prepareToPlay (rate, 256);
        EXPECT_EQ (ProcessorAccess::sampleRate (p).load(), 96000.0);
        EXPECT_EQ (p.getLatencySamples(), 8192);
        EXPECT_NEAR (p.getLatencyMs(), 8192.0 * 1000.0 / 96000.0, 1e-9);

        for (int block = 0; block < 3; ++block)
        {
            auto b = original;
            p.processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (b.getSample (ch, i), original.getSample (ch, i));
        }

        setPlain (p.parameters, "quality", 0.0f);
        p.prepareToPlay (44100.0, 256);
        EXPECT_EQ (ProcessorAccess::sampleRate (p).load(), 44100.0);
        auto b = original;
        p.processBlock (b, midi);
        bool changed = false;
        for (int i = 0; i < 256; ++i)
            changed = changed || b.getSample (0, i) != original.getSample (0, i);
        EXPECT_TRUE (changed);
    }
}
