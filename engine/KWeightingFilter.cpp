#include "engine/KWeightingFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
// The design constants of the BS.1770 filters, chosen so that 48 kHz reproduces the standard's table.
constexpr double piTimesShelfFrequency = 5284.078578647628; // pi * 1681.974450955533 Hz
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfBandExponent = 0.4996667741545416;
constexpr double piTimesHighPassFrequency = 119.8061151453059; // pi * 38.13547087602444 Hz
constexpr double highPassQ = 0.5003270373238773;

// At low rates a design frequency at or above half the rate would wrap the bilinear prewarp round and
// give an unstable section, so it is held to 0.49 of the rate, as the bells are. Above that the constant
// is used as it stands.
double prewarp (double piTimesFrequency, double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    return std::tan (std::min (piTimesFrequency, 0.49 * pi * sampleRate) / sampleRate);
}
} // namespace

void KWeightingFilter::prepare (double sampleRate, int numChannels)
{
    {
        const double k = prewarp (piTimesShelfFrequency, sampleRate);
        const double vh = std::pow (10.0, shelfGainDb / 20.0);
        const double vb = std::pow (vh, shelfBandExponent);
        const double a0 = 1.0 + k / shelfQ + k * k;
        shelf.b0 = (vh + vb * k / shelfQ + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / shelfQ + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / shelfQ + k * k) / a0;
    }
    {
        const double k = prewarp (piTimesHighPassFrequency, sampleRate);
        const double a0 = 1.0 + k / highPassQ + k * k;
        // The numerator stays 1, -2, 1 as in the standard's table, not divided by a0.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / highPassQ + k * k) / a0;
    }

    states.assign ((size_t) numChannels, { 0.0, 0.0, 0.0, 0.0 });
}

void KWeightingFilter::reset() noexcept
{
    for (auto& s : states)
        s = { 0.0, 0.0, 0.0, 0.0 };
}
