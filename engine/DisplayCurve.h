#pragma once

#include <array>

struct ThinningCurve;

/** The curve as applied, on a 256-point logarithmic grid from 20 Hz to 20 kHz, for the editor to draw. */
struct DisplayCurve
{
    static constexpr int size = 256;

    std::array<float, size> values {};

    /** The grid frequency of point k: 20 * 1000^(k / 255) Hz. */
    static double frequencyAt (int k) noexcept;

    /** Writes the exact curve's value at every grid frequency. */
    static void fromCurve (const ThinningCurve& curve, float* destination) noexcept;
};
