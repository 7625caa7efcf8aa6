#include "engine/ClipRestorer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 32;
/** Ten seconds of material, so the estimator runs a couple of hundred times per pass. */
constexpr int benchLength = 480000;

/** Stereo programme soft-clipped through tanh(0.8 y) / 0.8: a harmonic tone per channel with an accent
    every quarter second, so the estimator finds clipping and the lift has attacks to follow. */
std::vector<std::vector<double>> makeMaterial()
{
    std::vector<std::vector<double>> channels (2, std::vector<double> ((size_t) benchLength));
    constexpr double twoPi = 6.283185307179586;
    constexpr double depth = 0.8;
    for (int i = 0; i < benchLength; ++i)
    {
        const double t = i / benchRate;
        const double accent = 0.8 + 0.2 * std::exp (-std::fmod (t, 0.25) / 0.03);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double f = ch == 0 ? 200.0 : 300.0;
            const double y = (std::sin (twoPi * f * t) + 0.5 * std::sin (twoPi * 2.0 * f * t + 0.3) +
                              0.25 * std::sin (twoPi * 3.0 * f * t + 1.1)) /
                             1.5;
            channels[(size_t) ch][(size_t) i] = std::tanh (depth * accent * y) / depth;
        }
    }
    return channels;
}

void runRestorer (benchmark::State& state, bool character)
{
    const auto source = makeMaterial();
    auto work = source;
    ClipRestorer restorer;
    restorer.prepare (benchRate, 2);

    double* ptrs[2];
    for (auto _ : state)
    {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        for (int start = 0; start < benchLength; start += benchBlock)
        {
            ptrs[0] = work[0].data() + start;
            ptrs[1] = work[1].data() + start;
            restorer.process (ptrs, benchBlock, 0.5, character);
        }
        benchmark::DoNotOptimize (work[0].data());
        benchmark::ClobberMemory();
    }

    const double secondsOfAudio = benchLength / benchRate;
    state.counters["xRealTime"] =
        benchmark::Counter (secondsOfAudio * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["estimate"] = restorer.getEstimate();
}
} // namespace

/** Stereo 48 kHz at Restore 50 %: xRealTime is seconds of audio processed per second of CPU time. */
static void BM_ClipRestorerClean (benchmark::State& state)
{
    runRestorer (state, false);
}
BENCHMARK (BM_ClipRestorerClean)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_ClipRestorerCharacter (benchmark::State& state)
{
    runRestorer (state, true);
}
BENCHMARK (BM_ClipRestorerCharacter)->Unit (benchmark::kMillisecond)->UseRealTime();
