/*
 * Helpers for a command-line VST3 host: locating and scanning the bundle, loading an instance, and
 * pumping the message loop while waiting on the plug-in. They also pack the plug-in's state into
 * JUCE's XML hosting blob and back, and make and measure a test tone. loadInstance rescans through
 * describeBundle, so a caller that also describes the bundle scans it twice.
 */
#include "processor/host/PluginHost.h"

#include <algorithm>
#include <cmath>

namespace pelr::host
{
namespace
{
constexpr double toneFrequency = 220.0;
constexpr double toneDrive = 3.0;
// Peak output is 0.5 * tanh(3), about 0.4975, so the tone stays about 6 dB under full scale.
constexpr double toneLevel = 0.5;

const char* const componentTag = "IComponent";
const char* const hostStateTag = "VST3PluginState";
} // namespace

juce::File installedBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3")
        .getChildFile ("Pellora.vst3");
}

std::unique_ptr<juce::PluginDescription> describeBundle (const juce::File& bundle, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    return std::make_unique<juce::PluginDescription> (*found.getFirst());
}

std::unique_ptr<juce::AudioPluginInstance> loadInstance (const juce::File& bundle, double sampleRate,
                                                         int blockSize, juce::String& error)
{
    const auto description = describeBundle (bundle, error);
    if (description == nullptr)
        return {};

    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Messages run in 5 ms slices between checks, so the timeout can be overshot by about one
    // slice plus the time the dispatched messages take.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (const auto xml =
            juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* element = xml->getChildByName (componentTag))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state (hostStateTag);
    state.createNewChildElement (componentTag)->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

void fillSaturatedTone (juce::AudioBuffer<float>& buffer, double sampleRate, int startSample)
{
    const double step = juce::MathConstants<double>::twoPi * toneFrequency / sampleRate;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The phase comes from the absolute index startSample + i, so consecutive buffers filled
        // with running offsets join without a jump.
        const double x = toneLevel * std::tanh (toneDrive * std::sin (step * (startSample + i)));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, (float) x);
    }
}

double rmsDb (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    double sum = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = buffer.getSample (ch, startSample + i);
            sum += x * x;
        }

    // max(1, ...) keeps an empty stretch from dividing by zero, and the 1e-20 floor turns silence
    // into -200 dB instead of minus infinity.
    const double meanSquare = sum / std::max (1, numSamples * buffer.getNumChannels());
    return 10.0 * std::log10 (std::max (meanSquare, 1e-20));
}
double toneDb (const juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, int startSample,
               int numSamples)
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    // Goertzel recurrence at w: after numSamples steps, s1*s1 + s2*s2 - coefficient*s1*s2 is the
    // squared magnitude of that one DFT term. It is exact only over whole periods; for example,
    // 48000 samples at 48 kHz hold 220 periods of 220 Hz.
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double s0 = buffer.getSample (0, startSample + i) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    // A full-scale sine gives an amplitude of 1.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A gives a magnitude of A*N/2, so 2*sqrt(power)/N recovers A; the 1e-10
    // floor keeps the result at or above -200 dB.
    const double amplitude = 2.0 * std::sqrt (std::max (power, 0.0)) / numSamples;
    return 20.0 * std::log10 (std::max (amplitude, 1e-10));
}
} // namespace pelr::host
