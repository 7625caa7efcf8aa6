#pragma once

/** One harmonic that the HQ thinner should thin: where it lies and how strongly it is meant. */
struct HarmonicTarget
{
    double frequency = 0.0; ///< Hz
    double strength = 0.0;  ///< 0..1
};
