#include "engine/LoudnessMatch.h"

#include "engine/dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double loudnessTimeConstant = 0.8; // seconds: slow enough to follow loudness, not level
constexpr double factorTimeConstant = 0.15;  // seconds
constexpr double gateLoudness = 1e-9;        // mean square, about -90 dB: below it the factor holds
constexpr double ratioFloor = 1e-12;         // keeps the ratio finite when the mixed signal is silent
constexpr double minFactor = 0.5;            // about -6.02 dB
constexpr double maxFactor = 16.0;           // about +24.08 dB
constexpr double snapDistance = 1e-9;
} // namespace

void LoudnessMatch::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    dryWeighting.prepare (sampleRate, numChannels);
    mixedWeighting.prepare (sampleRate, numChannels);
    dryWeighting.reset();
    mixedWeighting.reset();
    dryLoudness = 0.0;
    mixedLoudness = 0.0;
    factor = 1.0;
}

void LoudnessMatch::update (const double* const* dry, const double* const* thinned, int numChannels, int n,
                            double mix) noexcept
{
    double drySum = 0.0, mixedSum = 0.0;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const double d = dry[c][i];
            const double w = thinned[c][i];
            const double m = mix >= 1.0 ? w : d + (w - d) * mix;
            const double kd = dryWeighting.processSample (c, d);
            const double km = mixedWeighting.processSample (c, m);
            drySum += kd * kd;
            mixedSum += km * km;
        }

    // Coefficients from the chunk's length, so the time constants hold for any chunk size.
    const double count = double (numChannels) * n;
    const double g = pelr::dsp::onePoleCoefficient (n, loudnessTimeConstant * sampleRate);
    dryLoudness += (drySum / count - dryLoudness) * g;
    mixedLoudness += (mixedSum / count - mixedLoudness) * g;

    if (dryLoudness <= gateLoudness)
        return;

    const double target = std::clamp (std::sqrt ((dryLoudness + ratioFloor) / (mixedLoudness + ratioFloor)),
                                      minFactor, maxFactor);
    factor += (target - factor) * pelr::dsp::onePoleCoefficient (n, factorTimeConstant * sampleRate);
    if (std::abs (target - factor) < snapDistance)
        factor = target;
}
