#include "analyser/SpectrumAnalyser.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
// One editor tick at 48 kHz: 16 ms of audio, 768 samples.
constexpr int samplesPerTick = 768;

struct TickAudio
{
    std::vector<double> original, result;

    TickAudio() : original (samplesPerTick), result (samplesPerTick)
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<double> d (-0.5, 0.5);
        for (int i = 0; i < samplesPerTick; ++i)
        {
            original[(size_t) i] = d (rng);
            result[(size_t) i] = 0.7 * original[(size_t) i];
        }
    }
};
} // namespace

/** The editor's per-tick work: drain, two 4096-point spectra reduced to 120 bands, ballistics.
    Each iteration first pushes one tick of audio, as the audio thread would have. */
static void BM_SpectrumAnalyserUpdate (benchmark::State& state)
{
    auto analyser = std::make_unique<SpectrumAnalyser>();
    TickAudio audio;
    for (int i = 0; i < 8; ++i)
        analyser->push (audio.original.data(), audio.result.data(), samplesPerTick);

    for (auto _ : state)
    {
        analyser->push (audio.original.data(), audio.result.data(), samplesPerTick);
        benchmark::DoNotOptimize (analyser->update (0.016));
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_SpectrumAnalyserUpdate)->Unit (benchmark::kMicrosecond);

/** The producer side alone, for subtracting from the update figure. */
static void BM_SpectrumAnalyserPush (benchmark::State& state)
{
    auto analyser = std::make_unique<SpectrumAnalyser>();
    TickAudio audio;

    for (auto _ : state)
    {
        analyser->push (audio.original.data(), audio.result.data(), samplesPerTick);
        analyser->fifo.finishedRead (analyser->fifo.getNumReady());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_SpectrumAnalyserPush)->Unit (benchmark::kMicrosecond);

/** One spectrum without the drain or ballistics. */
static void BM_SpectrumAnalyserComputeBands (benchmark::State& state)
{
    auto analyser = std::make_unique<SpectrumAnalyser>();
    TickAudio audio;
    for (int i = 0; i < 6; ++i)
        analyser->push (audio.original.data(), audio.result.data(), samplesPerTick);
    analyser->drainFifo();
    float bands[SpectrumAnalyser::numBands];

    for (auto _ : state)
    {
        analyser->computeBands (analyser->originalHistory, bands);
        benchmark::DoNotOptimize (bands);
    }
}
BENCHMARK (BM_SpectrumAnalyserComputeBands)->Unit (benchmark::kMicrosecond);
