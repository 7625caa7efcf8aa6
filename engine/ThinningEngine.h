#pragma once

// Interim engine: the public face of the whole sound path, passing audio through unchanged until the
// thinners, the restorer and the mixer are joined up behind it.

#include "engine/EngineSettings.h"
#include "engine/ThinningCurve.h"

#include <vector>

/** The whole sound path of one plug-in instance, run on the audio thread in chunks of 32 samples. */
class ThinningEngine
{
public:
    static constexpr int chunkSize = 32;

    ThinningEngine() = default;

    /** Sizes every buffer; must run before process. */
    void prepare (double sampleRate, int numChannels, int maxBlockSize);

    /** Processes numSamples of each prepared channel in place and fills the two analyser taps. */
    void process (double* const* channels, int numSamples) noexcept;

    /** Takes a copy of the curve unless it is the same as the stored one. */
    void setCurve (const ThinningCurve& newCurve) noexcept;

    /** 0 in Live; in HQ 4096 samples up to 50 kHz, 8192 up to 100 kHz, 16384 above. */
    static int getLatencyForQuality (double sampleRate, bool hq) noexcept;

    EngineSettings settings;
    std::vector<double> inputTap;
    std::vector<double> outputTap;

private:
    double sampleRate = 48000.0;
    int numChannels = 2;
    ThinningCurve curve;
};
