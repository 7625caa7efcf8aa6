// The whole plug-in through a real VST3 host (JUCE's VST3 hosting): stereo, 48 kHz, 512-sample blocks.
// The "realtime" counter is seconds of audio processed per second of one core: the real-time factor.

#include "processor/host/PluginHost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int materialBlocks = 94; // about a second of material, cycled

struct Setting
{
    const char* parameter;
    float normalised;
};

void runPlugin (benchmark::State& state, std::initializer_list<Setting> settings)
{
    juce::String error;
    auto plugin = pelr::host::loadInstance (juce::File (PELLORA_BUILT_BUNDLE), sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    for (const auto& s : settings)
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == s.parameter)
                p->setValueNotifyingHost (s.normalised);

    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> material (2, blockSize * materialBlocks);
    pelr::host::fillSaturatedTone (material, sampleRate, 0);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // The first blocks take the parameters over and may switch the engine's mode; keep them out of the timing.
    for (int b = 0; b < 8; ++b)
    {
        block.clear();
        plugin->processBlock (block, midi);
    }

    int index = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, material, ch, index * blockSize, blockSize);
        plugin->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        index = (index + 1) % materialBlocks;
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                     benchmark::Counter::kIsRate);
    plugin->releaseResources();
}

void PluginHqDefault (benchmark::State& state)
{
    runPlugin (state, {});
}
void PluginLive (benchmark::State& state)
{
    runPlugin (state, { { "Quality", 0.0f } });
}
void PluginHqRestore (benchmark::State& state)
{
    runPlugin (state, { { "Restore", 0.5f } });
}
void PluginLiveRestore (benchmark::State& state)
{
    runPlugin (state, { { "Quality", 0.0f }, { "Restore", 0.5f } });
}
} // namespace

BENCHMARK (PluginHqDefault)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (PluginLive)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (PluginHqRestore)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (PluginLiveRestore)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
