#pragma once

#include <array>

/** One point of the thinning curve: a Gaussian bell in log frequency that scales the thinning. */
struct CurvePoint
{
    double freq = 1000.0; ///< centre frequency in Hz (20..20000 once accepted)
    double amount = 1.0; ///< the curve's value at the centre when the point stands alone (0..2; 1 is neutral)
    double width = 1.0;  ///< full width at half height, in octaves (0.3..4 once accepted)
};

/** The user's thinning curve: up to six points; slots at and beyond numPoints are carried but never read. */
struct ThinningCurve
{
    static constexpr int maxPoints = 6;

    std::array<CurvePoint, maxPoints> points {};
    int numPoints = 0;

    /** The factor on the thinning at a frequency in Hz: 1 plus every used point's bell, clamped to 0..2. */
    double valueAt (double frequencyHz) const noexcept;

    /** True when the used points are equal as doubles (a NaN never compares equal); unused slots are ignored. */
    bool sameAs (const ThinningCurve& other) const noexcept;

    /** The acceptance clamps: count to 0..6 and, for used points, freq, amount and width to their ranges. */
    ThinningCurve clamped() const noexcept;
};
