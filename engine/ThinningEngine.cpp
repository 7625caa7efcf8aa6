#include "engine/ThinningEngine.h"

#include <algorithm>

void ThinningEngine::prepare (double fs, int channels, int maxBlockSize)
{
    sampleRate = fs;
    numChannels = channels;
    inputTap.assign ((size_t) std::max (1, maxBlockSize), 0.0);
    outputTap.assign ((size_t) std::max (1, maxBlockSize), 0.0);
}

void ThinningEngine::process (double* const* channels, int numSamples) noexcept
{
    const int tapSize = (int) inputTap.size();

    for (int i = 0; i < std::min (numSamples, tapSize); ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][i];
        inputTap[(size_t) i] = outputTap[(size_t) i] = sum / numChannels;
    }
}

void ThinningEngine::setCurve (const ThinningCurve& newCurve) noexcept
{
    if (! newCurve.sameAs (curve))
        curve = newCurve;
}

int ThinningEngine::getLatencyForQuality (double fs, bool hq) noexcept
{
    if (! hq)
        return 0;
    if (fs > 100000.0)
        return 16384;
    if (fs > 50000.0)
        return 8192;
    return 4096;
}
