/*
 * Evaluates, compares and range-limits the user's thinning curve: valueAt adds one Gaussian bell
 * per used point in log frequency, sameAs compares used points exactly, and clamped returns the
 * accepted copy.
 */
#include "engine/ThinningCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
// Ratio of a Gaussian's full width at half height to its standard deviation, cut to four decimals.
constexpr double fwhmPerSigma = 2.3548;

constexpr double minFreq = 20.0, maxFreq = 20000.0;
constexpr double minAmount = 0.0, maxAmount = 2.0;
constexpr double minWidth = 0.3, maxWidth = 4.0;
} // namespace

double ThinningCurve::valueAt (double frequencyHz) const noexcept
{
    double v = 1.0;

    for (int j = 0; j < numPoints; ++j)
    {
        const auto& p = points[(size_t) j];
        // Distance in octaves. A 1000 Hz point with amount 0 and width 1 gives 0 at 1000 Hz, 0.5
        // at 1414 Hz and 0.9375 at 2000 Hz.
        const double x = std::log2 (frequencyHz / p.freq);
        const double sigma = p.width / fwhmPerSigma;
        const double z = x / sigma;
        v += (p.amount - 1.0) * std::exp (-0.5 * z * z);
    }

    // Overlapping bells can leave 0..2. Two amount-2 points at one frequency sum to 3, which is
    // cut to 2.
    return std::clamp (v, 0.0, 2.0);
}

bool ThinningCurve::sameAs (const ThinningCurve& other) const noexcept
{
    if (numPoints != other.numPoints)
        return false;

    for (int j = 0; j < numPoints; ++j)
    {
        const auto& a = points[(size_t) j];
        const auto& b = other.points[(size_t) j];

        if (!(a.freq == b.freq && a.amount == b.amount && a.width == b.width))
            return false;
    }

    return true;
}

ThinningCurve ThinningCurve::clamped() const noexcept
{
    ThinningCurve c = *this;
    // Keeps the loop within the six slots when numPoints is out of range.
    c.numPoints = std::clamp (numPoints, 0, maxPoints);

    for (int j = 0; j < c.numPoints; ++j)
    {
        auto& p = c.points[(size_t) j];
        p.freq = std::clamp (p.freq, minFreq, maxFreq);
        p.amount = std::clamp (p.amount, minAmount, maxAmount);
        p.width = std::clamp (p.width, minWidth, maxWidth);
    }

    return c;
}
