#pragma once

#include "engine/ClipRestorer.h"
#include "engine/EngineSettings.h"
#include "engine/LiveThinner.h"
#include "engine/LoudnessMatch.h"
#include "engine/SpectralThinner.h"
#include "engine/ThinningCurve.h"

#include <vector>

/** The whole sound path of one plug-in instance: Restore, the active thinner (Live or HQ), latency
    alignment, loudness match and the output mix with Delta, Output and Bypass, plus the analyser's taps.
    Runs on the audio thread in chunks of at most 32 samples, in double precision; allocates only in prepare. */
class ThinningEngine
{
public:
    static constexpr int chunkSize = 32;
    /** The sample rates the engine runs at. Far beyond audio rates on both sides; outside them some
        rate-derived bin and sample counts would no longer fit an int. */
    static constexpr double lowestSampleRate = 1.0;
    static constexpr double highestSampleRate = 1.0e9;

    ThinningEngine() = default;

    /** Prepares every unit and sizes every buffer; the snapshot and the curve must be set before.
        Needs a sample rate from lowestSampleRate to highestSampleRate and at least one channel (any maximum
        block size will do). Anything else is refused: the engine is then unprepared until a valid prepare. */
    void prepare (double sampleRate, int numChannels, int maxBlockSize);

    /** Whether prepare accepts this sample rate: a finite number within the range above. */
    static bool isSupportedSampleRate (double sampleRate) noexcept
    {
        return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate;
    }

    /** Whether the last prepare was accepted. */
    bool isPrepared() const noexcept { return !dryBuffer.empty(); }

    /** Processes numSamples of each prepared channel in place and fills the two analyser taps.
        Unprepared, it leaves the channels and the taps untouched. */
    void process (double* const* channels, int numSamples) noexcept;

    /** Takes a copy of the curve, unless it is the same curve, and rebuilds the active thinner's curve tables;
        the other thinner's tables are rebuilt when the engine next switches to it. */
    void setCurve (const ThinningCurve& newCurve) noexcept;

    /** 0 in Live; in HQ 4096 samples up to 50 kHz, 8192 up to 100 kHz, 16384 above. */
    static int getLatencyForQuality (double sampleRate, bool hq) noexcept;

    /** The parameter snapshot the next process call works towards. */
    void setSettings (const EngineSettings& newSettings) noexcept { settings = newSettings; }
    const EngineSettings& getSettings() const noexcept { return settings; }

    /** The analyser's taps of the last process call, one value per sample: the input and the output, each
        the mean of the channels. */
    const double* getInputTap() const noexcept { return inputTap.data(); }
    const double* getOutputTap() const noexcept { return outputTap.data(); }

    /** Restore's current estimate of the clipping depth. */
    double getRestoreEstimate() const noexcept { return restorer.getEstimate(); }

private:
    friend struct ThinningEngineTestAccess;

    double sampleRate = 48000.0;
    int numChannels = 2;
    EngineSettings settings;
    ThinningCurve curve;
    SpectralThinner spectral;
    LiveThinner live;
    ClipRestorer restorer;
    bool activeHq = true;
    int fadeRemaining = 0;
    int fadeLength = 1;
    double smoothAmount = 0.0;
    double smoothShape = 0.5;
    double smoothRestore = 0.0;
    double smoothMix = 1.0;
    double smoothOutputGain = 1.0;
    double smoothBypass = 0.0;
    double smoothAutoGain = 1.0;
    double smoothDelta = 0.0;
    bool primed = false;
    LoudnessMatch loudness;
    std::vector<std::vector<double>> dryDelay;
    std::vector<std::vector<double>> wetDelay;
    int delayIndex = 0;
    std::vector<std::vector<double>> dryBuffer;
    std::vector<std::vector<double>> removedBuffer;
    std::vector<std::vector<double>> alignedDryBuffer;
    std::vector<std::vector<double>> wetBuffer;
    std::vector<double*> removedChannels;
    std::vector<double*> restoreChannels;
    std::vector<double*> thinnerChannels;
    std::vector<const double*> alignedDryChannels; ///< per channel the start of alignedDryBuffer's channel
    std::vector<double> inputTap;
    std::vector<double> outputTap;
    bool liveCurveStale = false;     ///< the Live thinner's tables lag behind curve until it becomes active
    bool spectralCurveStale = false; ///< the same for the HQ thinner

    void processChunk (double* const* channels, int offset, int n) noexcept;
    void resetProcessingState() noexcept;
    void updateActiveCurveTables() noexcept;
};
