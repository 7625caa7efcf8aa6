#include "engine/RealFft.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

static void BM_RealFftForward (benchmark::State& state)
{
    const int n = (int) state.range (0);
    RealFft fft (n);
    std::vector<double> x ((size_t) n), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
    std::mt19937 rng (1);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    for (auto& v : x)
        v = d (rng);

    for (auto _ : state)
    {
        fft.forwardReal (x.data(), re.data(), im.data());
        benchmark::DoNotOptimize (re.data());
    }
}
BENCHMARK (BM_RealFftForward)->Arg (256)->Arg (1024)->Arg (4096)->Arg (16384);
