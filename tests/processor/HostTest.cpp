// The built Pellora.vst3 loaded through JUCE's own VST3 hosting, as a DAW loads it.

#include "ProcessorTestSupport.h"
#include "engine/ThinningEngine.h"
#include "processor/host/PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const std::string minus = "\xe2\x88\x92"; // U+2212 MINUS SIGN

// PELLORA_BUILT_BUNDLE is a build definition naming the bundle; every test here loads from that
// one path.
juce::File builtBundle()
{
    return juce::File (PELLORA_BUILT_BUNDLE);
}

// Loads a fresh instance at the given rate and block size. A failed load is recorded together with
// the host's error text but still returns null, so callers follow with their own ASSERT_NE before
// using the instance.
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto instance = pelr::host::loadInstance (builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Finds a parameter by the name the host shows, read with up to 100 characters; the first match
// wins and null comes back when none matches.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** Prepares the plug-in and waits for the latency it reports from its own prepare. */
void prepare (juce::AudioPluginInstance& plugin, double rate, int blockSize, int expectedLatency)
{
    // Both buses are set to two channels before prepare, so the stereo layout is what gets
    // prepared.
    plugin.setPlayConfigDetails (2, 2, rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);
    // The latency arrives after prepareToPlay returns, so the message loop is pumped until the
    // expected value shows; the result is not checked here, which leaves a wrong value to the
    // caller's own latency check.
    pelr::host::runMessageLoopUntil ([&] { return plugin.getLatencySamples() == expectedLatency; });
}

/** Sets a parameter from the host side and runs one silent block so the plug-in's processor takes it. */
void hostSets (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised,
               int blockSize = 512)
{
    auto* p = parameterNamed (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    // The value is in the normalised 0..1 range, not in the parameter's plain units.
    p->setValueNotifyingHost (normalised);

    // The block must be of the precision the host set up; the other one would corrupt the hosting buffers.
    juce::MidiBuffer midi;
    if (plugin.isUsingDoublePrecision())
    {
        juce::AudioBuffer<double> silence (2, blockSize);
        silence.clear();
        plugin.processBlock (silence, midi);
    }
    else
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        plugin.processBlock (silence, midi);
    }
}

// Builds a repeatable signal from the absolute sample index start + i: a tanh-softened 180 Hz
// sine, a little noise and, on channel 1 only, one more sine. Seeding the noise with start + 1
// means a second call with the same start recreates the same samples, which differencesFromEngine
// relies on to recover the input after processing wrote over it. Time is always counted at 48 kHz.
template <typename Sample> void fillTestSignal (juce::AudioBuffer<Sample>& buffer, int start)
{
    juce::Random random (start + 1);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = (start + i) / 48000.0;
            const double x =
                0.6 * std::tanh (3.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t)) +
                0.05 * (random.nextDouble() - 0.5) + (ch == 1 ? 0.1 * std::sin (7000.0 * t) : 0.0);
            buffer.setSample (ch, i, (Sample) x);
        }
}

// Largest absolute sample differences seen over all blocks and both channels.
struct Differences
{
    double fromEngine = 0.0; ///< hosted output against the engine run directly
    double fromInput = 0.0;  ///< hosted output against its input: shows that the sound was processed
};

/** Runs blocks through the hosted plug-in and the same input through an engine of our own. */
template <typename Sample>
Differences differencesFromEngine (juce::AudioPluginInstance& plugin, const EngineSettings& settings,
                                   int blocks)
{
    constexpr int blockSize = 512;

    // The reference engine gets the same settings and an empty default curve, as a fresh plug-in
    // holds, and is prepared at the same rate, channel count and block size, so both sides start
    // from the same empty history.
    ThinningEngine engine;
    engine.setSettings (settings);
    engine.setCurve (ThinningCurve());
    engine.prepare (48000.0, 2, blockSize);

    juce::AudioBuffer<Sample> hosted (2, blockSize);
    juce::AudioBuffer<double> direct (2, blockSize);
    juce::MidiBuffer midi;
    Differences largest;

    for (int b = 0; b < blocks; ++b)
    {
        // Block b starts at absolute sample b * 512, keeping the signal continuous across blocks;
        // the direct copy is widened from hosted, so in the float case both sides see the same
        // float-rounded input.
        fillTestSignal (hosted, b * blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                direct.setSample (ch, i, (double) hosted.getSample (ch, i));

        plugin.processBlock (hosted, midi);
        {
            const juce::ScopedNoDenormals noDenormals; // as the plug-in's block driver runs it
            engine.process (direct.getArrayOfWritePointers(), blockSize);
        }

        // processBlock overwrote hosted, so the input is rebuilt from the same start for the
        // fromInput comparison.
        juce::AudioBuffer<Sample> input (2, blockSize);
        fillTestSignal (input, b * blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const double out = (double) hosted.getSample (ch, i);
                // The engine's double output is rounded to Sample first, so the float case
                // compares against what a float buffer could hold.
                largest.fromEngine = std::max (largest.fromEngine,
                                               std::abs (out - (double) (Sample) direct.getSample (ch, i)));
                largest.fromInput =
                    std::max (largest.fromInput, std::abs (out - (double) input.getSample (ch, i)));
            }
    }

    return largest;
}

// Returns the plug-in's own XML from its host-side state: componentStateOf picks the component
// part out of the state block, which is then read as JUCE's binary XML, giving null if it does not
// parse.
std::unique_ptr<juce::XmlElement> componentDocument (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto component = pelr::host::componentStateOf (state);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}
} // namespace

TEST (Host, DescriptionAsAHostScansIt)
{
    juce::String error;
    // Reads the description from the bundle as a host's scan sees it, and checks each identifying
    // field.
    const auto d = pelr::host::describeBundle (builtBundle(), error);
    ASSERT_NE (d, nullptr) << error;
    EXPECT_EQ (d->name, "Pellora");
    EXPECT_EQ (d->descriptiveName, "Pellora");
    EXPECT_EQ (d->manufacturerName, "Halvard Quine");
    EXPECT_EQ (d->version, "0.9.1");
    EXPECT_EQ (d->category, "Fx|Filter|Dynamics");
    EXPECT_EQ (d->pluginFormatName, "VST3");
    EXPECT_FALSE (d->isInstrument);
}

TEST (Host, TenParametersWithTheirNamesAndTexts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 10); // no program or wrapper bypass parameter

    const char* const names[] = { "Amount",    "Shape", "Restore",   "Mix",     "Output",
                                  "Auto gain", "Delta", "Character", "Quality", "Bypass" };
    const char* const defaults[] = {
        "30%", "50%", "0%", "100%", "0.0 dB", "On", "Off", "Clean", "HQ", "Off"
    };

    // Each default is read twice, from the fresh instance's current value and from
    // getDefaultValue, so the two must agree.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), names[i]);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), defaults[i]) << names[i];
        EXPECT_EQ (params[i]->getText (params[i]->getDefaultValue(), 100), defaults[i]) << names[i];
    }

    auto* output = params[4];
    // Output's normalised value is (dB + 24) / 60: 0 dB gives 24 / 60 = 0.4, -12 dB gives 0.2, and
    // +12.34 dB gives about 0.606, shown with one decimal as +12.3 dB.
    EXPECT_FLOAT_EQ (output->getDefaultValue(), 0.4f);
    // Negative values are written with the Unicode minus sign, so the bytes are compared as
    // std::string.
    EXPECT_EQ (output->getText ((-12.0f + 24.0f) / 60.0f, 100).toStdString(), minus + "12.0 dB");
    EXPECT_EQ (output->getText ((12.34f + 24.0f) / 60.0f, 100), "+12.3 dB");
    EXPECT_EQ (output->getLabel(), "dB");
    EXPECT_EQ (params[0]->getText (0.305f, 100), "30%"); // halves go to even
    // Amount maps 0..1 onto 0..100 %, so 0.315 is 31.5 %, which rounds to the even 32.
    EXPECT_EQ (params[0]->getText (0.315f, 100), "32%");
    EXPECT_EQ (params[0]->getLabel(), "%");
    // The other ends of the two choices: Quality at 0 reads Live and Character at 1 reads
    // Character.
    EXPECT_EQ (params[8]->getText (0.0f, 100), "Live");
    EXPECT_EQ (params[7]->getText (1.0f, 100), "Character");

    // The host's bypass is the plug-in's own last parameter, which is why the count above stays at
    // ten.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, params[9]);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (Host, MonoAndStereoLayoutsOnly)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    // Builds a layout with one input bus and one output bus for checkBusesLayoutSupported.
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    // Only matching mono or stereo pairs pass; mixed widths and surround layouts are refused.
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::createLCR(), Set::createLCR())));

    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST (Host, LatencyByRateAndQualityAndTail)
{
    struct Case
    {
        double rate;
        int hqLatency;
    };
    // HQ latency is 4096 samples at 44.1 and 48 kHz and doubles to 8192 at 96 kHz.
    const Case cases[] = { { 44100.0, 4096 }, { 48000.0, 4096 }, { 96000.0, 8192 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto plugin = load (c.rate, 512);
        ASSERT_NE (plugin, nullptr);

        prepare (*plugin, c.rate, 512, c.hqLatency);
        EXPECT_EQ (plugin->getLatencySamples(), c.hqLatency);
        // The tail is 0.2 s at every rate tested.
        EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 0.2);

        // Automating Quality: the plug-in reports the new latency asynchronously.
        hostSets (*plugin, "Quality", 0.0f);
        // Live reports zero latency at each rate, and switching back must bring the HQ figure
        // again, so the change is checked in both directions.
        EXPECT_TRUE (pelr::host::runMessageLoopUntil ([&] { return plugin->getLatencySamples() == 0; }));

        hostSets (*plugin, "Quality", 1.0f);
        EXPECT_TRUE (
            pelr::host::runMessageLoopUntil ([&] { return plugin->getLatencySamples() == c.hqLatency; }));

        plugin->releaseResources();
    }
}

TEST (Host, AudioMatchesTheEngineRunDirectlyInFloatAndDouble)
{
    struct Case
    {
        const char* what;
        bool doublePrecision;
        bool live;
    };
    // Each case compares the hosted plug-in with a directly run engine, in HQ with default
    // parameters and in Live with two changed parameters, in both sample precisions.
    const Case cases[] = { { "HQ, float", false, false },
                           { "HQ, double", true, false },
                           { "Live, Amount 70 %, Restore 40 %, float", false, true },
                           { "Live, Amount 70 %, Restore 40 %, double", true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);

        if (c.doublePrecision)
        {
            // Precision is set before prepare so the host prepares its buffers for it; hostSets
            // then feeds blocks of the same precision.
            ASSERT_TRUE (plugin->supportsDoublePrecisionProcessing());
            plugin->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        }

        EngineSettings settings; // the parameters' defaults
        prepare (*plugin, 48000.0, 512, 4096);

        if (c.live)
        {
            // Normalised 0.7 and 0.4 are Amount 70 % and Restore 40 % on their 0..100 ranges;
            // settings mirrors them for the reference engine.
            hostSets (*plugin, "Quality", 0.0f);
            hostSets (*plugin, "Amount", 0.7f);
            hostSets (*plugin, "Restore", 0.4f);
            settings.hq = false;
            settings.amount = 70.0;
            settings.restore = 40.0;
            // The silent blocks from hostSets already went through the plug-in, while the
            // reference engine has seen nothing; re-preparing clears that history, and Live now
            // reports latency 0.
            plugin->releaseResources();
            prepare (*plugin, 48000.0, 512, 0); // start both from a fresh prepare
        }

        const auto d = c.doublePrecision ? differencesFromEngine<double> (*plugin, settings, 40)
                                         : differencesFromEngine<float> (*plugin, settings, 40);
        // The bounds leave room only for rounding, 1e-12 in double and 1e-7 in float, while
        // fromInput above 0.01 shows the defaults really change the sound.
        EXPECT_LE (d.fromEngine, c.doublePrecision ? 1e-12 : 1e-7);
        EXPECT_GT (d.fromInput, 1e-2);

        plugin->releaseResources();
    }
}

TEST (Host, StateSurvivesTheInstance)
{
    // saved outlives instance a, so the state is carried from one instance to a brand new one.
    juce::MemoryBlock saved;

    {
        auto a = load();
        ASSERT_NE (a, nullptr);
        prepare (*a, 48000.0, 512, 4096);
        hostSets (*a, "Amount", 0.61f);
        // -7.5 dB is (-7.5 + 24) / 60 = 0.275 normalised.
        hostSets (*a, "Output", (-7.5f + 24.0f) / 60.0f);
        hostSets (*a, "Character", 1.0f);

        // Give the plug-in a curve the way a project would: through its stored state.
        auto document = componentDocument (*a);
        ASSERT_NE (document, nullptr);
        // Any existing curve element is removed first, so the document holds exactly one CURVE
        // with the two points written below.
        document->deleteAllChildElementsWithTagName ("CURVE");
        auto* curve = document->createNewChildElement ("CURVE");
        for (const auto& [freq, amount, width] : { std::tuple { 180.0, 0.25, 1.5 }, { 4200.0, 1.8, 0.75 } })
        {
            auto* point = curve->createNewChildElement ("POINT");
            point->setAttribute ("freq", freq);
            point->setAttribute ("amount", amount);
            point->setAttribute ("width", width);
        }
        juce::MemoryBlock component;
        juce::AudioProcessor::copyXmlToBinary (*document, component);
        // The edited component XML is wrapped back into the host-side format before it goes in, so
        // the plug-in takes the curve as a reloaded project would give it.
        a->setStateInformation (pelr::host::hostStateWithComponent (component).getData(),
                                (int) pelr::host::hostStateWithComponent (component).getSize());

        // Saved after the curve went in, so the block holds both the parameters and the curve.
        a->getStateInformation (saved);
        a->releaseResources();
    }

    auto b = load();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (parameterNamed (*b, "Amount")->getCurrentValueAsText(), "61%");
    EXPECT_EQ (parameterNamed (*b, "Output")->getCurrentValueAsText().toStdString(), minus + "7.5 dB");
    EXPECT_EQ (parameterNamed (*b, "Character")->getCurrentValueAsText(), "Character");
    // Mix was never touched and must come back at its 100 % default.
    EXPECT_EQ (parameterNamed (*b, "Mix")->getCurrentValueAsText(), "100%");

    const auto restored = componentDocument (*b);
    ASSERT_NE (restored, nullptr);
    auto* curve = restored->getChildByName ("CURVE");
    ASSERT_NE (curve, nullptr);
    // Both points come back in order; the checks sample attributes from each.
    ASSERT_EQ (curve->getNumChildElements(), 2);
    EXPECT_DOUBLE_EQ (curve->getChildElement (0)->getDoubleAttribute ("freq"), 180.0);
    EXPECT_DOUBLE_EQ (curve->getChildElement (0)->getDoubleAttribute ("amount"), 0.25);
    EXPECT_DOUBLE_EQ (curve->getChildElement (1)->getDoubleAttribute ("width"), 0.75);
    // The stored document carries the same version string the scanned description reports.
    EXPECT_EQ (restored->getStringAttribute ("version"), "0.9.1");
}
