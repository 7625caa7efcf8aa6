/*
 * Runs ThinningEngine over 65536 stereo samples in 512-sample host blocks at Amount 60. Six
 * benchmarks vary the mode, Restore, character and rate. Each reports the multiple of real time
 * and the heap growth across prepare, measured with glibc's mallinfo2.
 */
#include "engine/ThinningEngine.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// These settings are copied into EngineSettings; amount is always 60 here.
struct Setting
{
    bool hq;
    double restore;
    bool character;
};

// Stereo music-like material: a harmonic tone with some noise, in 512-sample host blocks.
// The "realtime" counter is the multiple of real time on one core.
void runEngine (benchmark::State& state, double fs, Setting setting)
{
    constexpr int block = 512;
    // At 512 samples per block this is 128 blocks per pass.
    const int length = 1 << 16;

    std::vector<std::vector<double>> source (2, std::vector<double> ((size_t) length));
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    for (int i = 0; i < length; ++i)
    {
        double tone = 0.0;
        for (int h = 1; h <= 12; ++h)
            tone += std::sin (2.0 * pi * 196.0 * h * i / fs) / h;
        // Each channel draws its own noise samples, so the two channels differ.
        source[0][(size_t) i] = 0.3 * tone + 0.05 * noise (rng);
        source[1][(size_t) i] = 0.3 * tone + 0.05 * noise (rng);
    }

    EngineSettings settings;
    settings.hq = setting.hq;
    settings.amount = 60.0;
    settings.restore = setting.restore;
    settings.character = setting.character;
    ThinningEngine engine;
    // Settings are applied before prepare, so prepare allocates for the chosen mode.
    engine.setSettings (settings);

    // uordblks is the number of bytes in use from malloc, so the difference is what prepare still
    // holds afterwards.
    const auto before = mallinfo2().uordblks;
    engine.prepare (fs, 2, block);
    const auto heapBytes = (double) (mallinfo2().uordblks - before);

    // work is processed in place and not refilled between iterations, so later passes run on the
    // engine's own output.
    auto work = source;
    int64_t samples = 0;

    for (auto _ : state)
    {
        for (int pos = 0; pos < length; pos += block)
        {
            double* channels[] = { work[0].data() + pos, work[1].data() + pos };
            engine.process (channels, block);
        }
        benchmark::DoNotOptimize (work[0].data());
        samples += length;
    }

    // Seconds of audio per second of processing.
    state.counters["realtime"] = benchmark::Counter ((double) samples / fs, benchmark::Counter::kIsRate);
    state.counters["heapMiB"] = heapBytes / (1024.0 * 1024.0);
}
} // namespace

static void BM_EngineLive48k (benchmark::State& s)
{
    runEngine (s, 48000.0, { false, 0.0, false });
}
static void BM_EngineHq48k (benchmark::State& s)
{
    runEngine (s, 48000.0, { true, 0.0, false });
}
// Restore 50 with character on, in the HQ mode.
static void BM_EngineHqRestoreCharacter48k (benchmark::State& s)
{
    runEngine (s, 48000.0, { true, 50.0, true });
}
static void BM_EngineLiveRestore48k (benchmark::State& s)
{
    runEngine (s, 48000.0, { false, 50.0, false });
}
static void BM_EngineHq96k (benchmark::State& s)
{
    runEngine (s, 96000.0, { true, 0.0, false });
}
static void BM_EngineHq192k (benchmark::State& s)
{
    runEngine (s, 192000.0, { true, 0.0, false });
}

BENCHMARK (BM_EngineLive48k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineHq48k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineHqRestoreCharacter48k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineLiveRestore48k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineHq96k)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineHq192k)->Unit (benchmark::kMillisecond);
