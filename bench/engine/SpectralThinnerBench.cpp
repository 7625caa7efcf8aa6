/*
 * Builds two seconds of stereo material from a harmonic tone plus noise, then prepares a
 * SpectralThinner at each tested rate. One untimed pass lets every resolution become active, then
 * full passes in 32-sample chunks are timed. It reports the multiple of real time and a heap
 * estimate. That estimate sums the capacities of the thinner's vectors, reached through
 * test-access hooks, plus the sizes of its objects.
 */
#include "engine/SpectralThinner.h"
#include "support/EngineTestAccess.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Music-like stereo material: a 196 Hz tone with 40 harmonics falling as 1/k, plus pink-ish noise. */
std::vector<std::vector<double>> material (double rate, int numSamples)
{
    std::vector<std::vector<double>> x (2, std::vector<double> ((size_t) numSamples, 0.0));
    // A fixed seed makes the noise the same at every rate.
    std::mt19937 rng (42);
    std::normal_distribution<double> d (0.0, 1.0);

    for (int c = 0; c < 2; ++c)
    {
        // Three one-pole stages spread over the octaves approximate a 1/f slope.
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double w = d (rng);
            b0 = 0.997 * b0 + 0.03 * w;
            b1 = 0.96 * b1 + 0.1 * w;
            b2 = 0.6 * b2 + 0.2 * w;
            x[(size_t) c][(size_t) i] = 0.05 * (b0 + b1 + b2 + 0.1 * w);
        }
        // The harmonic limit is 0.45 of the rate. At 44.1 kHz that is 19845 Hz, above 40 × 196 =
        // 7840 Hz, so all 40 harmonics are kept at every tested rate. Phases differ per harmonic
        // and per channel.
        for (int k = 1; k <= 40 && 196.0 * k < 0.45 * rate; ++k)
            for (int i = 0; i < numSamples; ++i)
                x[(size_t) c][(size_t) i] +=
                    (0.2 / k) * std::sin (2.0 * pi * 196.0 * k * i / rate + 0.5 * k + c);
    }
    return x;
}

/** Heap bytes held by one thinner: the capacity of every vector it owns. */
size_t memoryBytes (const SpectralThinner& t)
{
    using Access = SpectralThinnerTestAccess;
    using Fft = RealFftTestAccess;
    // This counts capacity, not size, so reserved but unused space counts too. sizeof(v[0]) is
    // unevaluated, so empty vectors are fine.
    auto bytes = [] (const auto& v) { return v.capacity() * sizeof (v[0]); };
    size_t total = sizeof (SpectralThinner) + bytes (Access::resolutions (t)) +
                   bytes (Access::harmonicTargets (t)) + bytes (Access::whitenedSpectrum (t)) +
                   bytes (Access::searchSpectrum (t)) + bytes (Access::claimedBins (t)) +
                   bytes (Access::pitchCandidates (t));

    // Each resolution is held through a pointer, so the object it points to is counted here in
    // addition to the vector of pointers.
    for (const auto& rp : Access::resolutions (t))
    {
        const auto& r = *rp;
        total += sizeof (r);
        // The FFT tables and work arrays inside each resolution's RealFft.
        total += bytes (Fft::bitReverse (r.fft)) + bytes (Fft::stageCos (r.fft)) +
                 bytes (Fft::stageSin (r.fft)) + bytes (Fft::cosTable (r.fft)) +
                 bytes (Fft::sinTable (r.fft)) + bytes (Fft::re (r.fft)) + bytes (Fft::im (r.fft));
        for (const auto* v :
             { &r.window, &r.frame, &r.crossoverWeight, &r.curveGain, &r.bodyProfile, &r.bandPos, &r.power,
               &r.smoothedPower, &r.level, &r.slidingMax, &r.localMean, &r.transient, &r.heldTransient,
               &r.harmonicMask, &r.reduction, &r.mask, &r.prefix })
            total += bytes (*v);
        total +=
            bytes (r.halfWidthClean) + bytes (r.halfWidthCharacter) + bytes (r.maxQueue) + bytes (r.channels);
        // Every channel's rings and spectrum arrays, per resolution.
        for (const auto& ch : r.channels)
            total += bytes (ch.inputRing) + bytes (ch.outputRing) + bytes (ch.preRing) + bytes (ch.postRing) +
                     bytes (ch.spectrumRe) + bytes (ch.spectrumIm);
    }
    return total;
}

void BM_SpectralThinnerStereo (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    // Two seconds of audio: 96000 samples at 48 kHz and 192000 at 96 kHz.
    const int numSamples = (int) rate * 2;
    const auto x = material (rate, numSamples);
    // The same 32-sample output buffers are reused for every chunk, so only the last chunk's
    // output remains.
    std::vector<std::vector<double>> removed (2, std::vector<double> (32));
    const auto params = ThinningParams::make (0.6, 0.5, false);

    SpectralThinner thinner;
    thinner.prepare (rate, 2);
    thinner.setCurve (ThinningCurve {});
    // Measured after prepare and setCurve, before any processing.
    const size_t bytes = memoryBytes (thinner);

    auto runAll = [&]
    {
        for (int pos = 0; pos < numSamples; pos += 32)
        {
            const double* in[] = { x[0].data() + pos, x[1].data() + pos };
            double* out[] = { removed[0].data(), removed[1].data() };
            // 88200 samples at 44.1 kHz is not a multiple of 32, so the final chunk there holds 8
            // samples.
            thinner.process (in, out, std::min (32, numSamples - pos), params);
        }
    };
    runAll(); // every resolution active, targets found

    for (auto _ : state)
    {
        runAll();
        benchmark::DoNotOptimize (removed[0].data());
    }

    // Seconds of audio per second of processing: the multiple of real time.
    state.counters["xRealTime"] = benchmark::Counter (
        (double) numSamples / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["memoryKiB"] = (double) bytes / 1024.0;
}
} // namespace

BENCHMARK (BM_SpectralThinnerStereo)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
