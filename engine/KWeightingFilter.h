#pragma once

#include <array>
#include <cstddef>
#include <vector>

/** The K-weighting of ITU-R BS.1770 for any sample rate: a high shelf (the head's acoustic effect) and
    the revised low-frequency B-curve high-pass, two second-order sections in series, with one set of
    states per channel. Prepare sizes everything; processSample and reset never allocate. */
class KWeightingFilter
{
public:
    /** One second-order section in transposed direct form II, a0 divided out. */
    struct Biquad
    {
        double b0 = 1.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    /** Designs both stages for the sample rate and gives each channel cleared states. */
    void prepare (double sampleRate, int numChannels);

    /** Runs one sample of a channel through the shelf and then the high-pass. */
    double processSample (int channel, double x) noexcept
    {
        auto& s = states[(std::size_t) channel];
        const double y = shelf.b0 * x + s[0];
        s[0] = shelf.b1 * x - shelf.a1 * y + s[1];
        s[1] = shelf.b2 * x - shelf.a2 * y;

        const double z = highPass.b0 * y + s[2];
        s[2] = highPass.b1 * y - highPass.a1 * z + s[3];
        s[3] = highPass.b2 * y - highPass.a2 * z;
        return z;
    }

    /** Clears every channel's states; the coefficients stay. */
    void reset() noexcept;

    Biquad shelf;
    Biquad highPass;
    std::vector<std::array<double, 4>> states; // per channel: shelf s1, s2, then high-pass s1, s2
};
