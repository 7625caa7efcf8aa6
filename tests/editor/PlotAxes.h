#pragma once

#include <cmath>

/** The plot's axes worked out for the tests, independently of the view's own mappings: frequency from 20 Hz at
    x 24 to 20 kHz at x 656 on a log scale, level from +6 dB at y 72 to -90 dB at y 418, amount from 2 at y 72
    to 0 at y 418. */
namespace pelr::test::plot
{
inline const double octaves = std::log2 (1000.0);

inline float xOf (double hz)
{
    return (float) (24.0 + 632.0 * std::log2 (hz / 20.0) / octaves);
}

inline double hzAt (float x)
{
    return 20.0 * std::pow (2.0, (x - 24.0) * octaves / 632.0);
}

inline float yOfLevel (double db)
{
    return (float) (72.0 + 346.0 * (6.0 - db) / 96.0);
}

inline float levelAt (float y)
{
    return 6.0f - (y - 72.0f) * 96.0f / 346.0f;
}

inline float yOfAmount (double amount)
{
    return (float) (72.0 + 346.0 * (1.0 - amount / 2.0));
}

inline double amountAt (float y)
{
    return 2.0 * (1.0 - (y - 72.0) / 346.0);
}
} // namespace pelr::test::plot
