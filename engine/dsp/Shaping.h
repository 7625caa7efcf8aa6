#pragma once

#include <algorithm>

namespace pelr::dsp
{
/** x limited to 0..1. */
inline double clamp01 (double x) noexcept
{
    return std::clamp (x, 0.0, 1.0);
}

/** The cubic smoothstep 3x^2 - 2x^3 of an x in 0..1, in the form x x (3 - 2x) the callers rely on. */
inline double smoothStep (double x) noexcept
{
    return x * x * (3.0 - 2.0 * x);
}
} // namespace pelr::dsp
