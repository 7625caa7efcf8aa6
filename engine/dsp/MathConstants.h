#pragma once

namespace pelr::dsp
{
/** pi and 2 pi as doubles; 2 pi is exactly twice pi, so either spelling rounds the same. */
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
} // namespace pelr::dsp
