#pragma once

#include "engine/RealFft.h"

#include <memory>
#include <vector>

/** Restore: estimates how deeply the signal was soft-clipped, undoes the clipping with the inverse curve
    f_d(v) = atanh(d v) / d (anti-aliased by its first-order antiderivative) and lifts flattened attacks
    with a short transient gain. Works in place on the audio thread; allocates only in prepare.

    Only this class writes its state; the tests reach it through ClipRestorerTestAccess. */
class ClipRestorer
{
public:
    /** Index 0 is the unprocessed baseline, 1..8 the trial depths of the estimator. */
    static constexpr int numDepths = 9;
    static constexpr double trialDepths[numDepths] = { 0.0, 0.3, 0.5, 0.66, 0.78, 0.86, 0.92, 0.96, 0.99 };

    ClipRestorer();
    ~ClipRestorer();

    /** Sizes every buffer and the transform for the sample rate and channel count, then resets. */
    void prepare (double newSampleRate, int numChannels);

    /** Clears the signal state and the estimate; coefficients, tables and the window stay. */
    void reset() noexcept;

    /** Processes numSamples of every prepared channel in place.
        restore is the smoothed Restore as a fraction 0..1; character selects Character over Clean. */
    void process (double* const* channels, int numSamples, double restore, bool character) noexcept;

    /** One whole estimator run over the loudest channel's last fftSize samples, at once. */
    void updateEstimate() noexcept;

    /** Whether a run that process started is still spread over the coming samples. */
    bool estimatePending() const noexcept { return estimatorStep >= 0; }

    /** Samples of Restore from the hop at which a run takes its frame to the sample that first uses the
        estimate it gives. */
    int getEstimatorDelay() const noexcept;

    /** Spectral flatness in dB of the current frame de-clipped at depth (0 leaves it unprocessed):
        the ratio of squared mean magnitude to mean power, 0 dB for a flat spectrum. */
    double measureFlatness (double depth) noexcept;

    /** F(v) = (d v atanh(d v) + 0.5 ln(1 - d^2 v^2)) / d^2, the antiderivative of f_d; |d v| < 1. */
    static double antiderivative (double v, double d) noexcept;

    /** The mean of f_d between the normalised samples up and u: the antiderivative difference quotient,
        or f_d at the midpoint when the step is too small to divide by. */
    static double declipStep (double u, double up, double d) noexcept;

    /** How deeply the signal seems to have been clipped: the smoothed depth the estimator settled on, 0..0.99. */
    double getEstimate() const noexcept { return estimate; }

private:
    friend struct ClipRestorerTestAccess;

    double sampleRate = 48000.0;
    std::vector<double> previous;
    double fastEnvelope = 0.0;
    double slowEnvelope = 0.0;
    double peakHold = 0.0;
    double transientGain = 1.0;
    double fastAttack = 0.0, fastRelease = 0.0, slowAttack = 0.0, slowRelease = 0.0;
    double holdDecay = 0.0;
    double gainAttack = 0.0, gainRelease = 0.0;
    int fftSize = 2048;
    int firstBin = 2, lastBin = 1000;
    std::unique_ptr<RealFft> fft;
    std::vector<double> window;
    std::vector<double> frame;
    std::vector<double> trial;
    std::vector<double> spectrumRe, spectrumIm;
    std::vector<std::vector<double>> rings;
    int ringIndex = 0;
    int hopCounter = 0;
    int trialCursor = 0;
    double improvement[numDepths] = {};
    bool measured[numDepths] = {};
    double estimate = 0.0;
    double estimateCoef = 0.1;
    double improvementCoef = 0.1;

    // A run spread over the samples after its hop, so that no one sample carries it: the loudest channel's
    // frame is taken when the run falls due and its steps (normalising, then a trial de-clip and a transform
    // for the baseline and each depth, then the choice) follow one per stepInterval samples.
    int estimatorStep = -1;     ///< the next step of the pending run; -1 when none is pending
    int stepCountdown = 0;      ///< samples until that step
    int stepInterval = 1;       ///< samples between steps: the same time at every rate, within a hop
    double framePeakHold = 0.0; ///< the held peak the pending frame is normalised to
    double baseFlatness = 0.0;  ///< the pending run's baseline

    void followLevel (double c) noexcept;
    /** Completes a run that process spread over the following samples; nothing when none is pending. */
    void finishEstimate() noexcept;
    bool beginEstimate() noexcept;
    void advanceEstimate() noexcept;
    void chooseDepth() noexcept;
    /** Divides the pending frame by its held peak and clamps it to -1..1; returns its largest magnitude. */
    double normaliseFrame() noexcept;
    void fillTrial (double depth) noexcept;
    double trialFlatness() noexcept;
};
