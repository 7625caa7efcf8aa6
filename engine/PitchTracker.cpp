#include "engine/PitchTracker.h"

#include "engine/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Below this mean square the window counts as silent.
constexpr double silenceMeanSquare = 1e-9;

// A fourth-order low-pass from two SVF sections; the q values are the Butterworth pair cut to four digits.
constexpr double lowpassQ[2] = { 0.5412, 1.3066 };

// Window samples taken per pass over the lags.
constexpr int windowStep = 4;

/** d[tau] = sum over j = 0 .. w - 1 of (b[j] - b[j + tau])^2 for tau = 1 .. maxLag. The lags form the inner
    loop: every sum still runs over the window in order, and the loop over the lags vectorises. */
PELLORA_KERNEL void accumulateDifferencesKernel (const double* b, int w, int maxLag, double* d) noexcept
{
    std::fill (d + 1, d + maxLag + 1, 0.0);
    int j = 0;
    for (; j + windowStep <= w; j += windowStep)
    {
        const double b0 = b[j], b1 = b[j + 1], b2 = b[j + 2], b3 = b[j + 3];
        const double* later = b + j;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            const double e0 = b0 - later[tau];
            const double e1 = b1 - later[tau + 1];
            const double e2 = b2 - later[tau + 2];
            const double e3 = b3 - later[tau + 3];
            d[tau] = d[tau] + e0 * e0 + e1 * e1 + e2 * e2 + e3 * e3;
        }
    }
    for (; j < w; ++j)
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            const double e = b[j] - b[j + tau];
            d[tau] += e * e;
        }
}

// The difference function also gets an AVX2 build, chosen on a processor that has it; without FMA the two
// builds round identically.
#if PELLORA_HAS_AVX2_DISPATCH
PELLORA_TARGET_AVX2 void accumulateDifferencesAvx2 (const double* b, int w, int maxLag, double* d) noexcept
{
    accumulateDifferencesKernel (b, w, maxLag, d);
}
#endif

void accumulateDifferences (const double* b, int w, int maxLag, double* d) noexcept
{
#if PELLORA_HAS_AVX2_DISPATCH
    if (pelr::dsp::cpuHasAvx2())
        return accumulateDifferencesAvx2 (b, w, maxLag, d);
#endif
    accumulateDifferencesKernel (b, w, maxLag, d);
}
} // namespace

void PitchTracker::prepare (double sampleRate)
{
    decimation = std::max (1, (int) std::lround (sampleRate / targetRate));
    decimatedRate = sampleRate / decimation;
    minLag = std::max (2, (int) (decimatedRate / 1000.0));
    maxLag = (int) (decimatedRate / 45.0);
    windowSize = analysisWindow;
    hopSize = analysisHop;

    const double cutoff = std::min (0.49 * sampleRate, 0.3 * decimatedRate);
    for (int s = 0; s < 2; ++s)
    {
        lowpass[(size_t) s].setFrequency (cutoff, sampleRate);
        lowpass[(size_t) s].q = lowpassQ[s];
        lowpass[(size_t) s].setGain (0.0);
    }

    buffer.assign ((size_t) (maxLag + windowSize + 1), 0.0);
    normalisedDifference.assign ((size_t) (maxLag + 2), 0.0);
    reset();
}

void PitchTracker::reset() noexcept
{
    for (auto& s : lowpassState)
        s = {};
    decimationCounter = 0;
    hopCounter = 0;
    std::fill (buffer.begin(), buffer.end(), 0.0);
    frequency = 0.0;
    aperiodicity = 1.0;
}

bool PitchTracker::pushSample (double x) noexcept
{
    const double y =
        lowpass[1].processLowPass (lowpassState[1], lowpass[0].processLowPass (lowpassState[0], x));

    if (++decimationCounter < decimation)
        return false;
    decimationCounter = 0;

    const int size = (int) buffer.size();
    if (hopCounter == 0)
        std::memmove (buffer.data(), buffer.data() + hopSize, (size_t) (size - hopSize) * sizeof (double));

    buffer[(size_t) (size - hopSize + hopCounter)] = y;

    if (++hopCounter < hopSize)
        return false;

    hopCounter = 0;
    analyse();
    return true;
}

void PitchTracker::analyse() noexcept
{
    // Below about 135 Hz the searched lags minLag .. maxLag - 1 are empty: no pitch can be told there.
    if (maxLag <= minLag)
    {
        frequency = 0.0;
        aperiodicity = 1.0;
        return;
    }

    const int w = windowSize;
    const double* b = buffer.data();
    double* nd = normalisedDifference.data();

    double energy = 0.0;
    for (int j = 0; j < w; ++j)
        energy += b[j] * b[j];

    if (energy < w * silenceMeanSquare)
    {
        frequency = 0.0;
        aperiodicity = 1.0;
        return;
    }

    // YIN difference function, computed directly in the time domain and gathered in place in nd, then the
    // cumulative-mean normalisation d'(tau) = tau d(tau) / (d(1) + ... + d(tau)).
    accumulateDifferences (b, w, maxLag, nd);

    nd[0] = 1.0;
    double runningSum = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const double d = nd[tau];
        runningSum += d;
        nd[tau] = runningSum > 0.0 ? tau * d / runningSum : 1.0;
    }

    // Absolute threshold: the first dip under it, followed down to its local minimum.
    int chosen = -1;
    for (int t = minLag; t < maxLag; ++t)
    {
        if (nd[t] < yinThreshold)
        {
            chosen = t;
            while (chosen + 1 < maxLag && nd[chosen + 1] < nd[chosen])
                ++chosen;
            break;
        }
    }

    if (chosen < 0)
    {
        chosen = minLag;
        for (int t = minLag + 1; t < maxLag; ++t)
            if (nd[t] < nd[chosen])
                chosen = t;
    }

    double refined = chosen;
    if (chosen > minLag && chosen < maxLag - 1)
    {
        const double before = nd[chosen - 1], at = nd[chosen], after = nd[chosen + 1];
        const double den = before - 2.0 * at + after;
        if (den > 1e-12)
            refined = chosen + std::clamp (0.5 * (before - after) / den, -0.5, 0.5);
    }

    frequency = decimatedRate / refined;
    aperiodicity = nd[chosen];
}
