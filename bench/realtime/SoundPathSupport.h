#pragma once

#include "engine/ThinningCurve.h"
#include "processor/PelloraProcessor.h"

#include <cmath>
#include <cstdint>
#include <vector>

/** What the worst-block benchmark and the reference render share: a deterministic test signal, a curve that
    a point drag changes step by step, and plain-value parameter writes as host automation makes them. */
namespace pelr::soundpath
{
/** Deterministic noise in -1..1 (xorshift64*), so every run and every machine sees the same input. */
class Noise
{
public:
    explicit Noise (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ULL + 1) {}

    double next() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t r = state * 0x2545F4914F6CDD1DULL;
        return (double) (r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

/** A saturated 110 Hz tone (tanh of a sine) plus noise, each channel with its own noise and level. With
    accents on, the tone is a soft-clipped chord of its first harmonics whose level dips and recovers every
    quarter second: material whose clipping Restore recognises, with attacks for it to lift. */
inline std::vector<std::vector<float>> makeSignal (double sampleRate, int numChannels, int numSamples,
                                                   bool accents)
{
    constexpr double twoPi = 6.283185307179586476925;
    std::vector<std::vector<float>> signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        Noise noise ((std::uint64_t) ch + 7);
        const double level = 0.5 - 0.1 * ch;

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double w = twoPi * 110.0 * t;
            double sample;
            if (accents)
            {
                const double sinceAccent = std::fmod (t, 0.25);
                const double gain =
                    1.0 - 0.3 * std::exp (-sinceAccent / 0.01) * (sinceAccent < 0.002 ? 0.0 : 1.0);
                const double chord =
                    std::sin (w) + 0.5 * std::sin (2.0 * w + 0.3) + 0.3 * std::sin (3.0 * w + 1.0);
                sample = level * std::tanh (2.5 * gain * chord) + 0.003 * noise.next();
            }
            else
            {
                sample = level * std::tanh (3.0 * std::sin (w)) + 0.03 * noise.next();
            }
            signal[(size_t) ch][(size_t) i] = (float) sample;
        }
    }

    return signal;
}

/** Step k of a point drag on a three-point curve: the middle point moves in frequency and amount, and every
    seventh step the curve loses or regains its third point, so counts change as well as values. */
inline ThinningCurve draggedCurve (int k)
{
    ThinningCurve c;
    c.numPoints = (k / 7) % 2 == 0 ? 3 : 2;
    c.points[0] = { 120.0, 1.4, 1.5 };
    c.points[1] = { 400.0 * std::pow (2.0, 0.25 * (k % 24)), 0.2 + 0.07 * (k % 25), 0.6 + 0.1 * (k % 9) };
    c.points[2] = { 6000.0, 0.5, 2.0 };
    return c;
}

/** Sets a parameter to a plain value through the host's path. */
inline void setPlain (PelloraProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace pelr::soundpath
