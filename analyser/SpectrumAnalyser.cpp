/*
 * The audio thread pushes paired original and result samples into a lock-free ring, and each
 * update on the consumer copies them into two circular histories of the last 4096 samples. Each
 * history is then windowed and transformed, and its power is reduced to 120 log-spaced bands with
 * a tilt and three-tap smoothing. Those bands are eased through fall-limited ballistics. drainFifo
 * must run before computeBands, because computeBands starts reading at historyPos to get the
 * oldest sample first. A tick with no new audio zeroes the histories, so the bands fall to floorDb
 * at the limited rate.
 */
#include "analyser/SpectrumAnalyser.h"

#include "engine/dsp/Windows.h"

#include <algorithm>
#include <cmath>

namespace
{
// A full-scale sine on a bin has |X| = N/4 after the periodic Hann window; dividing the power by
// (4096/4)^2 = 2^20 puts it at 0 dB.
constexpr double binScale = 1024.0;

// Tilt about the 1 kHz pivot: a band at 2 kHz gains 4.5 dB and one at 500 Hz loses 4.5 dB.
constexpr double tiltDbPerOctave = 4.5;
constexpr double tiltPivotHz = 1000.0;
// With a 0.016 s tick the shown level can drop by at most 0.448 dB per update.
constexpr double fallDbPerSecond = 28.0;
// update compares only the original's bands against this level.
constexpr double signalThresholdDb = -100.0;
} // namespace

// Every buffer, the window and the FFT are sized here, so push, update and their helpers work on
// storage that already exists.
SpectrumAnalyser::SpectrumAnalyser()
    : originalFifo ((size_t) fifoCapacity, 0.0f), resultFifo ((size_t) fifoCapacity, 0.0f),
      originalHistory ((size_t) historySize, 0.0f), resultHistory ((size_t) historySize, 0.0f),
      fft (historySize), window ((size_t) historySize), frame ((size_t) historySize, 0.0),
      spectrumRe ((size_t) numBins, 0.0), spectrumIm ((size_t) numBins, 0.0), power ((size_t) numBins, 0.0)
{
    // Periodic Hann: window[0] = 0, window[N/2] = 1, no second zero at the end.
    for (int i = 0; i < historySize; ++i)
        window[(size_t) i] = pelr::dsp::hannPeriodic (i, historySize);

    // Both display arrays start at the floor, so the first ballistics step rises from there.
    initBands (originalBands);
    initBands (resultBands);
}

SpectrumAnalyser::~SpectrumAnalyser() = default;

void SpectrumAnalyser::push (const double* original, const double* result, int numSamples) noexcept
{
    // Only the first toWrite samples of the block are kept; the tail is dropped when the ring is
    // nearly full.
    const int toWrite = std::min (numSamples, fifo.getFreeSpace());

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The writable region may wrap, so it comes as two runs; size2 is zero unless the ring wraps.
    fifo.prepareToWrite (toWrite, start1, size1, start2, size2);

    for (int i = 0; i < size1; ++i)
    {
        originalFifo[(size_t) (start1 + i)] = (float) original[i];
        resultFifo[(size_t) (start1 + i)] = (float) result[i];
    }

    for (int i = 0; i < size2; ++i)
    {
        // The second run continues from source index size1, after the samples already placed in
        // the first run.
        originalFifo[(size_t) (start2 + i)] = (float) original[size1 + i];
        resultFifo[(size_t) (start2 + i)] = (float) result[size1 + i];
    }

    // Publishing advances the write end only after both signals are stored.
    fifo.finishedWrite (size1 + size2);
}

void SpectrumAnalyser::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
}

void SpectrumAnalyser::drainFifo() noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // All ready samples are taken. If more than 4096 arrive, the older ones are overwritten in the
    // history, leaving the newest 4096.
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

    copyToHistory (start1, size1);
    copyToHistory (start2, size2);

    // No audio arrived since the last tick: let the display fall to the floor instead of freezing.
    if (size1 + size2 == 0)
    {
        std::fill (originalHistory.begin(), originalHistory.end(), 0.0f);
        std::fill (resultHistory.begin(), resultHistory.end(), 0.0f);
    }

    // The slots are released to the producer only after both runs have been copied out.
    fifo.finishedRead (size1 + size2);
}

void SpectrumAnalyser::copyToHistory (int start, int count) noexcept
{
    for (int j = start; j < start + count; ++j)
    {
        originalHistory[(size_t) historyPos] = originalFifo[(size_t) j];
        resultHistory[(size_t) historyPos] = resultFifo[(size_t) j];
        // After the loop historyPos points at the oldest sample, which is the next slot to be
        // overwritten.
        historyPos = historyPos == historySize - 1 ? 0 : historyPos + 1;
    }
}

void SpectrumAnalyser::initBands (float* bands) noexcept
{
    std::fill (bands, bands + numBands, floorDb);
}

bool SpectrumAnalyser::update (double elapsedSeconds) noexcept
{
    drainFifo();

    // These are stack arrays, so a tick allocates nothing.
    float freshOriginal[numBands];
    float freshResult[numBands];
    computeBands (originalHistory, freshOriginal);
    computeBands (resultHistory, freshResult);

    applyBallistics (originalBands, freshOriginal, elapsedSeconds);
    applyBallistics (resultBands, freshResult, elapsedSeconds);

    hasSignal =
        std::any_of (originalBands, originalBands + numBands, [] (float v) { return v > signalThresholdDb; });
    return hasSignal;
}

void SpectrumAnalyser::computeBands (const std::vector<float>& history, float* bands) noexcept
{
    for (int i = 0; i < historySize; ++i)
    {
        // The mask wraps only because historySize is a power of two. With historyPos = 100, i = 0
        // reads slot 100 and i = 3996 reads slot 0, so the window sees samples in time order.
        const int h = (historyPos + i) & (historySize - 1);
        frame[(size_t) i] = (double) history[(size_t) h] * window[(size_t) i];
    }

    fft.forwardReal (frame.data(), spectrumRe.data(), spectrumIm.data());

    for (int k = 0; k < numBins; ++k)
    {
        const double re = spectrumRe[(size_t) k];
        const double im = spectrumIm[(size_t) k];
        power[(size_t) k] = (im * im + re * re) / binScale / binScale;
    }

    // Band edges lie half a band (1/240 of three decades) either side of the centre.
    const double edge = std::pow (1000.0, 1.0 / (2.0 * numBands));
    // The rate is loaded once per call. At 48 kHz binHz is 11.71875 Hz.
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const double binHz = rate / historySize;
    const double nyquist = rate / 2.0;
    constexpr int lastBin = numBins - 1;

    float levels[numBands];

    for (int j = 0; j < numBands; ++j)
    {
        const double f = getBandFrequency (j);
        double v = 0.0;

        // Bands at or above Nyquist keep v = 0 and end at the floor. At a 32 kHz rate, for
        // example, every band above 16 kHz does.
        if (f < nyquist)
        {
            const double lo = f / edge / binHz;
            const double hi = f * edge / binHz;

            if (hi - lo < 1.0)
            {
                // Narrower than a bin: interpolate at the centre rather than repeat one bin across bands.
                const double p = f / binHz;
                // The clamp keeps i + 1 within lastBin. At 48 kHz a 100 Hz band gives p = 8.53, so
                // i = 8 and t = 0.53. Bands below about 204 Hz take this path, where the band
                // width f * (edge - 1/edge) is narrower than one bin.
                const int i = std::clamp ((int) p, 0, lastBin - 1);
                const double t = std::clamp (p - i, 0.0, 1.0);
                v = (1.0 - t) * power[(size_t) i] + t * power[(size_t) i + 1];
            }
            else
            {
                // The strongest bin keeps a tone's level independent of how many bins the band spans.
                const int k0 = std::clamp ((int) std::ceil (lo), 0, lastBin);
                int k1 = (int) std::floor (hi);
                // When no whole bin falls between lo and hi, k1 < k0 and bin k0 alone is used.
                k1 = k1 < k0 ? k0 : std::min (k1, lastBin);

                for (int k = k0; k <= k1; ++k)
                    v = std::max (v, power[(size_t) k]);
            }
        }

        // 1e-30 keeps an empty band finite (-300 dB) so it reaches the floor.
        const double db = 10.0 * std::log10 (v + 1e-30) + tiltDbPerOctave * std::log2 (f / tiltPivotHz);
        levels[j] = (float) std::max (db, (double) floorDb);
    }

    // The weights are 0.25, 0.5 and 0.25, and the end bands reuse themselves as their missing
    // neighbour. The separate levels array keeps each output reading unsmoothed neighbours.
    for (int k = 0; k < numBands; ++k)
    {
        const float below = levels[std::max (k - 1, 0)];
        const float above = levels[std::min (k + 1, numBands - 1)];
        bands[k] = (0.25f * below + 0.5f * levels[k]) + 0.25f * above;
    }
}

void SpectrumAnalyser::applyBallistics (float* shown, const float* fresh, double elapsedSeconds) noexcept
{
    const float fall = (float) (fallDbPerSecond * elapsedSeconds);

    for (int i = 0; i < numBands; ++i)
    {
        float t = shown[i] - fall;
        // The negated test also sends NaN to the floor.
        if (!(t > floorDb))
            t = floorDb;
        // A fresh value above the decayed one replaces it at once.
        shown[i] = t > fresh[i] ? t : fresh[i];
    }
}

double SpectrumAnalyser::getBandFrequency (int band) noexcept
{
    // Band 0 centres near 20.6 Hz and band 119 near 19.4 kHz. The edges, at edge = 1000^(1/240) ≈
    // 1.029 either side of the centre, span exactly 20 Hz to 20 kHz.
    return std::pow (1000.0, (band + 0.5) / numBands) * 20.0;
}
