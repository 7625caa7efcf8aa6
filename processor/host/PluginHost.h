#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace pelr::host
{
/** Where hosts on Linux look for VST3 bundles: ~/.vst3/Pellora.vst3. */
juce::File installedBundle();

/** Reads the bundle's description through JUCE's VST3 hosting, as a DAW's scan does. Empty on failure. */
std::unique_ptr<juce::PluginDescription> describeBundle (const juce::File& bundle, juce::String& error);

/** Loads one instance from the bundle through JUCE's VST3 hosting. Null on failure, with the reason in error.
    Call on the message thread. */
std::unique_ptr<juce::AudioPluginInstance> loadInstance (const juce::File& bundle, double sampleRate,
                                                         int blockSize, juce::String& error);

/** Runs the message loop until the condition holds or the deadline passes; the plug-in reports latency
    changes asynchronously. Returns whether the condition came true. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** The plug-in's own state blob inside the state that JUCE's VST3 hosting keeps (the "IComponent" stream). */
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

/** A hosting state that carries the given component state and no controller state. */
juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& componentState);

/** A saturated test tone: a 220 Hz sine driven into tanh, the same on every channel. */
void fillSaturatedTone (juce::AudioBuffer<float>& buffer, double sampleRate, int startSample);

/** The RMS level of a stretch of every channel, in dB relative to full scale. */
double rmsDb (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
/** The level of one frequency in a stretch of the first channel (Goertzel), in dB relative to full scale. */
double toneDb (const juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, int startSample,
               int numSamples);
} // namespace pelr::host
