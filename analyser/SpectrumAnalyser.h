#pragma once

#include "engine/RealFft.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** Carries the original and the result from the audio thread to the editor and turns them into two
    120-band display spectra (20 Hz to 20 kHz, dB) with display ballistics.

    Threading contract: one producer (the audio thread) calls push; one consumer (the editor's timer on
    the message thread) calls update / drainFifo. They share only the FIFO storage and the two atomic
    indices of the lock-free single-producer, single-consumer ring; neither side locks or waits. Everything
    else (histories, work vectors, bands) belongs to the consumer. Nothing is allocated after construction. */
class SpectrumAnalyser
{
public:
    static constexpr int fifoCapacity = 32768;
    static constexpr int historySize = 4096;
    static constexpr int numBins = historySize / 2 + 1;
    static constexpr int numBands = 120;
    static constexpr float floorDb = -120.0f;

    SpectrumAnalyser();
    ~SpectrumAnalyser();

    SpectrumAnalyser (const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator= (const SpectrumAnalyser&) = delete;

    /** Producer, audio thread: queues both signals sample for sample; what does not fit is dropped. */
    void push (const double* original, const double* result, int numSamples) noexcept;

    /** Stores the host rate; queued samples, histories and bands stay as they are. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Consumer: moves every queued pair into the histories, or clears them when nothing was queued. */
    void drainFifo() noexcept;

    /** Appends FIFO slots start..start + count - 1 of both signals to the histories. */
    void copyToHistory (int start, int count) noexcept;

    /** Sets all 120 entries of a band array to the floor. */
    static void initBands (float* bands) noexcept;

    /** One display step: drain, both spectra, ballistics; returns whether the original shows a signal. */
    bool update (double elapsedSeconds) noexcept;

    /** The smoothed, tilted display spectrum of one history before ballistics, into 120 values. */
    void computeBands (const std::vector<float>& history, float* bands) noexcept;

    /** Rises show at once, falls are limited to 28 dB per second, nothing goes below the floor. */
    static void applyBallistics (float* shown, const float* fresh, double elapsedSeconds) noexcept;

    /** Centre of a band: 20 * 1000^((band + 0.5) / 120) Hz. */
    static double getBandFrequency (int band) noexcept;

    // Atomic because a host may run prepare on another thread than the editor's timer.
    std::atomic<double> sampleRate { 48000.0 };
    juce::AbstractFifo fifo { fifoCapacity };
    std::vector<float> originalFifo;
    std::vector<float> resultFifo;
    std::vector<float> originalHistory;
    std::vector<float> resultHistory;
    int historyPos = 0;

    RealFft fft;
    std::vector<double> window;
    std::vector<double> frame;
    std::vector<double> spectrumRe;
    std::vector<double> spectrumIm;
    std::vector<double> power;
    float originalBands[numBands];
    float resultBands[numBands];
    bool hasSignal = false;
};
