#pragma once

#include "engine/dsp/MathConstants.h"

#include <cmath>

namespace pelr::dsp
{
/** Sample i of the periodic Hann window of length n: 0 at i = 0, 1 at n/2, no second zero at the end, so
    that frames at a hop of n/4 overlap-add to a constant. */
inline double hannPeriodic (int i, int n) noexcept
{
    return 0.5 - 0.5 * std::cos (twoPi * i / n);
}
} // namespace pelr::dsp
