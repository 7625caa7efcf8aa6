#pragma once

#include <cmath>

namespace pelr::dsp
{
/** Coefficient a of the one-pole smoother y += (x - y) a, updated every t, that follows a step with time
    constant tau (t and tau in one unit): a = 1 - exp(-t / tau). */
inline double onePoleCoefficient (double t, double tau) noexcept
{
    return 1.0 - std::exp (-t / tau);
}

/** The one-pole coefficient for an update every sample: 1 - exp(-1 / (tau fs)). */
inline double onePoleCoefficientPerSample (double tauSeconds, double sampleRate) noexcept
{
    return 1.0 - std::exp (-1.0 / (tauSeconds * sampleRate));
}

/** Factor by which an exponential decay with time constant tau falls over t: exp(-t / tau). */
inline double decayFactor (double t, double tau) noexcept
{
    return std::exp (-t / tau);
}

/** The decay factor over one sample: exp(-1 / (tau fs)). */
inline double decayPerSample (double tauSeconds, double sampleRate) noexcept
{
    return std::exp (-1.0 / (tauSeconds * sampleRate));
}
} // namespace pelr::dsp
