#include "engine/LiveThinner.h"
#include "engine/ThinningParams.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// The Live thinner as the engine runs it: stereo at 48 kHz in chunks of 32 samples, Amount 60 %, Shape 50 %,
// on noise plus a harmonic tone so that every band, the body bell and the harmonic bells are busy.
// The "realtime" counter is the multiple of real time on one core.
static void BM_LiveThinnerStereo48k (benchmark::State& state)
{
    constexpr double fs = 48000.0;
    constexpr int chunk = 32;
    constexpr int length = 1 << 16;

    std::vector<double> left (length), right (length), outLeft (length), outRight (length);
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < length; ++i)
    {
        double tone = 0.0;
        for (int h = 1; h <= 10; ++h)
            tone += std::sin (2.0 * pi * 196.0 * h * i / fs) / h;
        left[(size_t) i] = 0.3 * tone + 0.1 * noise (rng);
        right[(size_t) i] = 0.3 * tone + 0.1 * noise (rng);
    }

    LiveThinner thinner;
    thinner.prepare (fs, 2);
    const auto params = ThinningParams::make (0.6, 0.5, false);

    int64_t samples = 0;
    for (auto _ : state)
    {
        for (int pos = 0; pos < length; pos += chunk)
        {
            const double* in[] = { left.data() + pos, right.data() + pos };
            double* out[] = { outLeft.data() + pos, outRight.data() + pos };
            thinner.process (in, out, chunk, params);
        }
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        samples += length;
    }

    state.SetItemsProcessed (samples);
    state.counters["realtime"] = benchmark::Counter ((double) samples / fs, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_LiveThinnerStereo48k)->Unit (benchmark::kMillisecond);
