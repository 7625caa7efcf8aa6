// Loads the Pellora bundle the way a DAW does and prints what a host sees, then runs a saturated tone through it
// and shows its harmonics relative to the fundamental before and after.
// Usage: pellora_host [path/to/Pellora.vst3]   (default: ~/.vst3/Pellora.vst3)
//        pellora_host --screenshot FILE.png [path/to/Pellora.vst3]   a picture of the editor
//        pellora_host --editor [path/to/Pellora.vst3]                the editor in a window

#include "processor/host/EditorWindow.h"
#include "processor/host/PluginHost.h"

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int toneSeconds = 2;

void print (const juce::String& text)
{
    std::cout << text.toStdString() << '\n';
}

int latencyAfterQuality (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& quality,
                         float value)
{
    quality.setValueNotifyingHost (value);

    // The plug-in takes the new value with the next block and reports its latency asynchronously.
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    silence.clear();
    plugin.processBlock (silence, midi);

    const int expected = value >= 0.5f ? -1 : 0;
    pelr::host::runMessageLoopUntil (
        [&] { return expected < 0 ? plugin.getLatencySamples() > 0 : plugin.getLatencySamples() == 0; },
        2000);
    return plugin.getLatencySamples();
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

/** Plays the saturated test tone through the plug-in from a fresh prepare and returns what comes out. */
juce::AudioBuffer<float> processTone (juce::AudioPluginInstance& plugin,
                                      const juce::AudioBuffer<float>& input)
{
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
        plugin.processBlock (block, midi);
    }
    return output;
}

/** Prints the tone's fundamental and its harmonics relative to it (dBc), before processing and after, at the
    default settings and with Harmonics-only thinning. Thinning that lowers the fundamental lifts the dBc
    figures even where it lowers the harmonics too, so the fundamental's own level is shown beside them. */
void printToneHarmonics (juce::AudioPluginInstance& plugin)
{
    constexpr double fundamental = 220.0;
    // tanh is odd, so a sine driven into it has odd harmonics only.
    constexpr int harmonics[] = { 3, 5, 7, 9 };

    const int total = toneSeconds * (int) sampleRate;
    juce::AudioBuffer<float> input (2, total);
    pelr::host::fillSaturatedTone (input, sampleRate, 0);

    // The last whole second, long after the HQ latency, over a whole number of the tone's periods.
    const int measured = (int) sampleRate;
    const int from = total - measured - total % blockSize;

    auto row = [&] (const juce::String& label, const juce::AudioBuffer<float>& b)
    {
        const double f0Db = pelr::host::toneDb (b, sampleRate, fundamental, from, measured);
        juce::String line =
            "    " + label.paddedRight (' ', 36) + juce::String (f0Db, 1).paddedLeft (' ', 6) + " dBFS";
        for (int h : harmonics)
            line +=
                juce::String (pelr::host::toneDb (b, sampleRate, h * fundamental, from, measured) - f0Db, 1)
                    .paddedLeft (' ', 8);
        print (line);
    };

    print ("  test tone: a 220 Hz sine driven into tanh, at 48 kHz; its harmonics relative to the "
           "fundamental, in dBc:");
    print ("    " + juce::String().paddedRight (' ', 36) + "fundamental     3rd     5th     7th     9th");
    row ("before", input);
    row ("after, default settings", processTone (plugin, input));

    if (auto* shape = parameterNamed (plugin, "Shape"))
    {
        shape->setValueNotifyingHost (0.0f);
        row ("after, Harmonics only (Shape 0 %)", processTone (plugin, input));
        shape->setValueNotifyingHost (shape->getDefaultValue());
    }

    print ("  Shape: 0 % thins only the overtones that saturation adds (Harmonics), 100 % only its low "
           "weight (Body).");
}
} // namespace

int main (int argc, char* argv[])
{
    if (const auto editorMode = pelr::host::editorModeFromArguments (argc, argv))
        return pelr::host::runEditorMode (*editorMode);

    const juce::ScopedJuceInitialiser_GUI juce;

    const juce::File bundle = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : pelr::host::installedBundle();

    juce::String error;
    const auto description = pelr::host::describeBundle (bundle, error);
    auto plugin = pelr::host::loadInstance (bundle, sampleRate, blockSize, error);

    if (description == nullptr || plugin == nullptr)
    {
        std::cerr << "Could not load " << bundle.getFullPathName() << ": " << error << '\n';
        return 1;
    }

    print ("Loaded " + bundle.getFullPathName());
    print ("  name:     " + description->name);
    print ("  vendor:   " + description->manufacturerName);
    print ("  version:  " + description->version);
    print ("  category: " + description->category);

    print ("  parameters:");
    const auto& params = plugin->getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        print (juce::String::formatted ("    %2d. ", i + 1) + p->getName (64).paddedRight (' ', 10) + " " +
               p->getText (p->getValue(), 64));
    }

    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    // The plug-in reports its latency from its own prepare, asynchronously.
    pelr::host::runMessageLoopUntil ([&] { return plugin->getLatencySamples() > 0; }, 2000);

    auto* quality = parameterNamed (*plugin, "Quality");

    const int hqLatency = plugin->getLatencySamples();
    print (juce::String ("  latency:  HQ ") + juce::String (hqLatency) + " samples (" +
           juce::String (hqLatency * 1000.0 / sampleRate, 1) + " ms at 48 kHz)" +
           (quality != nullptr
                ? ", Live " + juce::String (latencyAfterQuality (*plugin, *quality, 0.0f)) + " samples"
                : juce::String()));

    if (quality != nullptr)
        latencyAfterQuality (*plugin, *quality, 1.0f);

    printToneHarmonics (*plugin);

    plugin->releaseResources();
    plugin.reset();
    return 0;
}
