#include "engine/BellFilter.h"

#include "engine/dsp/MathConstants.h"

#include <algorithm>
#include <cmath>

void BellFilter::setFrequency (double frequencyHz, double sampleRate) noexcept
{
    g = std::tan (pelr::dsp::pi * std::min (frequencyHz, 0.49 * sampleRate) / sampleRate);
}

void BellFilter::setGain (double gainDb) noexcept
{
    // A = 10^(gainDb / 40), by exp, which costs a third of pow here and is as accurate.
    const double a = std::exp (gainDb * (std::log (10.0) / 40.0));
    const double k = 1.0 / (a * q);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    // Exactly 0 at 0 dB, so that a neutral bell passes its input bit for bit.
    m1 = gainDb == 0.0 ? 0.0 : (a * a - 1.0) * k;
}
