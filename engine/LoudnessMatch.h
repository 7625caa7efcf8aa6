#pragma once

#include "engine/KWeightingFilter.h"

/** Auto gain: follows the K-weighted loudness (ITU-R BS.1770 weighting, mean square) of the aligned dry
    input and of the mixed signal and steers a gain factor towards the square root of their ratio,
    within 0.5..16. Audio thread only; prepare allocates, update never does. */
class LoudnessMatch
{
public:
    /** Designs and clears both filters, zeroes both loudnesses and sets the factor to 1. */
    void prepare (double sampleRate, int numChannels);

    /** Advances by one chunk of n (1..32) samples. dry: the dry input aligned with the thinned signal;
        thinned: the restored, aligned signal with the removed part subtracted; mix: the chunk's smoothed
        Mix as a fraction 0..1. Neither input is changed. */
    void update (const double* const* dry, const double* const* thinned, int numChannels, int n,
                 double mix) noexcept;

    double dryLoudness = 0.0;   // followed mean square of the K-weighted dry input
    double mixedLoudness = 0.0; // followed mean square of the K-weighted mixed signal
    double factor = 1.0;        // linear amplitude gain, 0.5..16 once it has moved
    KWeightingFilter dryWeighting;
    KWeightingFilter mixedWeighting;

private:
    double sampleRate = 48000.0;
};
