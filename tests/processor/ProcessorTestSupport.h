#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace pelr::test
{
/** The temporary folder that HOME points at for the whole test run. */
juce::File temporaryHomeFolder();

/** The parameter with the given ID as the host sees it. */
inline juce::RangedAudioParameter& parameterOf (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* p = tree.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

/** Sets a parameter to a plain value as host automation would. */
inline void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plainValue)
{
    auto& p = parameterOf (tree, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

/** Counts the latency notices that a processor sends to its host. */
struct LatencyNoticeCounter : juce::AudioProcessorListener
{
    int notices = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++notices;
    }
};
} // namespace pelr::test
