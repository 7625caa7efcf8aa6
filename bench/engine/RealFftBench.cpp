// RealFft against FFTW's real-to-complex and complex-to-real plans at the sizes the engine uses.
// FFTW runs first at each size, so each of our benchmarks can report its time as a multiple of FFTW's
// ("xFFTW"); a table of all ratios is printed again when the program ends.

#include "engine/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The direction forms the first half of each Timings key, stored as an int.
enum class Direction
{
    forward,
    inverse
};

/** Nanoseconds per call of the last (longest) run of each benchmark, printed as ratios at exit. */
struct Timings
{
    // Entries in ours are written by report and entries in fftw by the FFTW benchmarks. Each run
    // of a benchmark overwrites its entry, so the last run's figure remains.
    std::map<std::pair<int, int>, double> ours, fftw; // key: (direction, size)

    static std::pair<int, int> key (Direction d, int n) { return { int (d), n }; }

    // As a namespace-scope object it is destroyed at program exit, after every benchmark has run,
    // and prints the table then.
    ~Timings()
    {
        // Nothing is printed when no RealFft benchmark ran, for instance when a filter selected
        // only the FFTW ones.
        if (ours.empty())
            return;
        std::printf ("\nRealFft time / FFTW time (FFTW planned with FFTW_MEASURE)\n");
        std::printf ("%8s %14s %14s\n", "size", "forwardReal", "inverseReal");
        for (int n : { 256, 1024, 4096, 16384 })
        {
            std::printf ("%8d", n);
            for (auto d : { Direction::forward, Direction::inverse })
            {
                const auto k = key (d, n);
                // A cell shows "-" unless both sides were measured at that size and direction.
                if (ours.count (k) && fftw.count (k))
                    std::printf (" %14.2f", ours[k] / fftw[k]);
                else
                    std::printf (" %14s", "-");
            }
            std::printf ("\n");
        }
    }
};

// This is a global so that timings recorded by one benchmark function are visible to later ones.
Timings timings;

std::vector<double> randomSignal (int n)
{
    // Seed 1 gives FFTW and RealFft identical input for a given n.
    std::mt19937 rng (1);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<double> x ((size_t) n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

// The time is measured with steady_clock around the whole state loop, independently of the
// library's own timer, and divided by the iteration count. It returns 0 when the loop ran no
// iterations.
template <typename Body> double timedLoop (benchmark::State& state, Body&& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start);
    return state.iterations() > 0 ? elapsed.count() / double (state.iterations()) : 0.0;
}

// xFFTW is set only if FFTW's figure for the same key already exists; a value above 1 means
// RealFft took longer.
void report (benchmark::State& state, Direction d, int n, double nsPerCall)
{
    const auto k = Timings::key (d, n);
    timings.ours[k] = nsPerCall;
    if (timings.fftw.count (k))
        state.counters["xFFTW"] = nsPerCall / timings.fftw[k];
}

void BM_FftwR2c (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto x = randomSignal (n);
    auto* in = fftw_alloc_real ((size_t) n);
    // A real transform of size n has n / 2 + 1 complex outputs.
    auto* out = fftw_alloc_complex ((size_t) n / 2 + 1);
    const auto plan = fftw_plan_dft_r2c_1d (n, in, out, FFTW_MEASURE);
    std::copy (x.begin(), x.end(), in); // planning with FFTW_MEASURE overwrites the arrays

    timings.fftw[Timings::key (Direction::forward, n)] = timedLoop (state,
                                                                    [&]
                                                                    {
                                                                        fftw_execute (plan);
                                                                        benchmark::DoNotOptimize (out);
                                                                        benchmark::ClobberMemory();
                                                                    });

    fftw_destroy_plan (plan);
    fftw_free (out);
    fftw_free (in);
}

void BM_FftwC2r (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto* spectrum = fftw_alloc_complex ((size_t) n / 2 + 1);
    auto* out = fftw_alloc_real ((size_t) n);
    // RealFft::inverseReal leaves its input intact, so FFTW must too.
    const auto plan = fftw_plan_dft_c2r_1d (n, spectrum, out, FFTW_MEASURE | FFTW_PRESERVE_INPUT);

    // The spectrum is filled only after the c2r plan has been made, since planning with
    // FFTW_MEASURE would overwrite it.
    auto x = randomSignal (n);
    auto* in = fftw_alloc_real ((size_t) n);
    std::copy (x.begin(), x.end(), in);
    // This is a cheap estimate plan used once to produce a valid spectrum of the random signal.
    const auto r2c = fftw_plan_dft_r2c_1d (n, in, spectrum, FFTW_ESTIMATE);
    std::copy (x.begin(), x.end(), in);
    fftw_execute (r2c);

    timings.fftw[Timings::key (Direction::inverse, n)] = timedLoop (state,
                                                                    [&]
                                                                    {
                                                                        fftw_execute (plan);
                                                                        benchmark::DoNotOptimize (out);
                                                                        benchmark::ClobberMemory();
                                                                    });

    fftw_destroy_plan (r2c);
    fftw_destroy_plan (plan);
    fftw_free (in);
    fftw_free (out);
    fftw_free (spectrum);
}

void BM_RealFftForward (benchmark::State& state)
{
    const int n = (int) state.range (0);
    RealFft fft (n);
    auto x = randomSignal (n);
    // These are sized n / 2 + 1 bins, matching FFTW's complex output.
    std::vector<double> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);

    const double ns = timedLoop (state,
                                 [&]
                                 {
                                     fft.forwardReal (x.data(), re.data(), im.data());
                                     benchmark::DoNotOptimize (re.data());
                                     benchmark::DoNotOptimize (im.data());
                                     benchmark::ClobberMemory();
                                 });
    report (state, Direction::forward, n, ns);
}

void BM_RealFftInverse (benchmark::State& state)
{
    const int n = (int) state.range (0);
    RealFft fft (n);
    auto x = randomSignal (n);
    std::vector<double> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1), y ((size_t) n);
    // The input spectrum comes from a real signal, as FFTW's is, so both inverses transform
    // comparable data.
    fft.forwardReal (x.data(), re.data(), im.data());

    const double ns = timedLoop (state,
                                 [&]
                                 {
                                     fft.inverseReal (re.data(), im.data(), y.data());
                                     benchmark::DoNotOptimize (y.data());
                                     benchmark::ClobberMemory();
                                 });
    report (state, Direction::inverse, n, ns);
}

// These sizes must match the row list in ~Timings, or their ratios will not appear in the printed
// table.
void sizes (benchmark::internal::Benchmark* b)
{
    for (int n : { 256, 1024, 4096, 16384 })
        b->Arg (n);
}
} // namespace

// Registration order is run order: each FFTW plan is timed before our transform of the same kind.
BENCHMARK (BM_FftwR2c)->Apply (sizes);
BENCHMARK (BM_RealFftForward)->Apply (sizes);
// Each FFTW plan registered just before its RealFft counterpart runs all four sizes first.
BENCHMARK (BM_FftwC2r)->Apply (sizes);
BENCHMARK (BM_RealFftInverse)->Apply (sizes);
