// Loads the Pellora bundle the way a DAW does and prints what a host sees, then runs a saturated tone through it.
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

void print (const juce::String& text) { std::cout << text.toStdString() << '\n'; }

int latencyAfterQuality (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& quality, float value)
{
    quality.setValueNotifyingHost (value);

    // The plug-in takes the new value with the next block and reports its latency asynchronously.
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    silence.clear();
    plugin.processBlock (silence, midi);

    const int expected = value >= 0.5f ? -1 : 0;
    pelr::host::runMessageLoopUntil ([&] { return expected < 0 ? plugin.getLatencySamples() > 0
                                                               : plugin.getLatencySamples() == 0; },
                                     2000);
    return plugin.getLatencySamples();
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
        print (juce::String::formatted ("    %2d. ", i + 1) + p->getName (64).paddedRight (' ', 10) + " "
               + p->getText (p->getValue(), 64));
    }

    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    // The plug-in reports its latency from its own prepare, asynchronously.
    pelr::host::runMessageLoopUntil ([&] { return plugin->getLatencySamples() > 0; }, 2000);

    juce::AudioProcessorParameter* quality = nullptr;
    for (auto* p : params)
        if (p->getName (64) == "Quality")
            quality = p;

    const int hqLatency = plugin->getLatencySamples();
    print (juce::String ("  latency:  HQ ") + juce::String (hqLatency) + " samples ("
           + juce::String (hqLatency * 1000.0 / sampleRate, 1) + " ms at 48 kHz)"
           + (quality != nullptr ? ", Live " + juce::String (latencyAfterQuality (*plugin, *quality, 0.0f)) + " samples"
                                 : juce::String()));

    if (quality != nullptr)
        latencyAfterQuality (*plugin, *quality, 1.0f);

    plugin->prepareToPlay (sampleRate, blockSize);

    const int total = toneSeconds * (int) sampleRate;
    juce::AudioBuffer<float> input (2, total), output (2, total);
    pelr::host::fillSaturatedTone (input, sampleRate, 0);
    output.makeCopyOf (input);

    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= total; start += blockSize)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
        plugin->processBlock (block, midi);
    }

    // Measure the last second, long after the HQ latency has passed.
    const int measured = (int) sampleRate;
    const int from = total - measured - total % blockSize;
    print ("  test tone (220 Hz sine driven into tanh, default settings):");
    auto describe = [&] (const juce::AudioBuffer<float>& b)
    {
        return juce::String (pelr::host::rmsDb (b, from, measured), 1) + " dBFS RMS, 3rd harmonic "
               + juce::String (pelr::host::toneDb (b, sampleRate, 660.0, from, measured), 1) + " dBFS, 5th harmonic "
               + juce::String (pelr::host::toneDb (b, sampleRate, 1100.0, from, measured), 1) + " dBFS";
    };
    print ("    before: " + describe (input));
    print ("    after:  " + describe (output));

    plugin->releaseResources();
    plugin.reset();
    return 0;
}
