#pragma once

// The tests' one way inside the engine's classes: each class befriends its XxxTestAccess struct, which hands
// out its private members by name, e.g. ClipRestorerTestAccess::estimate (restorer). Nothing else in the
// tests (or the benchmarks' memory figures) reaches past a class's public interface.

#include "engine/ClipRestorer.h"
#include "engine/LiveThinner.h"
#include "engine/RealFft.h"
#include "engine/SpectralThinner.h"
#include "engine/ThinningEngine.h"

/** Defines Access::name (object), a reference to the object's private member name (const for a const object). */
// clang-format off
#define PELLORA_TEST_MEMBER(name) \
    template <typename T> static auto& name (T& object) noexcept { return object.name; }
// clang-format on

struct RealFftTestAccess
{
    PELLORA_TEST_MEMBER (size)
    PELLORA_TEST_MEMBER (halfSize)
    PELLORA_TEST_MEMBER (bitReverse)
    PELLORA_TEST_MEMBER (stageCos)
    PELLORA_TEST_MEMBER (stageSin)
    PELLORA_TEST_MEMBER (cosTable)
    PELLORA_TEST_MEMBER (sinTable)
    PELLORA_TEST_MEMBER (re)
    PELLORA_TEST_MEMBER (im)

    /** The in-place complex transform on re and im: direction -1 forward, +1 the unscaled inverse. */
    static void transform (RealFft& fft, double direction) noexcept { fft.transform (direction); }
};

struct ClipRestorerTestAccess
{
    PELLORA_TEST_MEMBER (previous)
    PELLORA_TEST_MEMBER (fastEnvelope)
    PELLORA_TEST_MEMBER (slowEnvelope)
    PELLORA_TEST_MEMBER (peakHold)
    PELLORA_TEST_MEMBER (transientGain)
    PELLORA_TEST_MEMBER (holdDecay)
    PELLORA_TEST_MEMBER (fftSize)
    PELLORA_TEST_MEMBER (firstBin)
    PELLORA_TEST_MEMBER (lastBin)
    PELLORA_TEST_MEMBER (fft)
    PELLORA_TEST_MEMBER (window)
    PELLORA_TEST_MEMBER (frame)
    PELLORA_TEST_MEMBER (trial)
    PELLORA_TEST_MEMBER (spectrumRe)
    PELLORA_TEST_MEMBER (rings)
    PELLORA_TEST_MEMBER (ringIndex)
    PELLORA_TEST_MEMBER (hopCounter)
    PELLORA_TEST_MEMBER (trialCursor)
    PELLORA_TEST_MEMBER (improvement)
    PELLORA_TEST_MEMBER (measured)
    PELLORA_TEST_MEMBER (estimate)
    PELLORA_TEST_MEMBER (estimateCoef)
    PELLORA_TEST_MEMBER (improvementCoef)
};

struct LiveThinnerTestAccess
{
    PELLORA_TEST_MEMBER (numChannels)
    PELLORA_TEST_MEMBER (controlCounter)
    PELLORA_TEST_MEMBER (bandFreq)
    PELLORA_TEST_MEMBER (bandGain)
    PELLORA_TEST_MEMBER (analysisBells)
    PELLORA_TEST_MEMBER (analysisState)
    PELLORA_TEST_MEMBER (peak)
    PELLORA_TEST_MEMBER (meanSquare)
    PELLORA_TEST_MEMBER (peakDecay)
    PELLORA_TEST_MEMBER (meanSquareCoeff)
    PELLORA_TEST_MEMBER (bandReduction)
    PELLORA_TEST_MEMBER (bodyReduction)
    PELLORA_TEST_MEMBER (pitch)
    PELLORA_TEST_MEMBER (smoothedF0)
    PELLORA_TEST_MEMBER (smoothedVoicing)
    PELLORA_TEST_MEMBER (voicing)
    PELLORA_TEST_MEMBER (rawF0)
    PELLORA_TEST_MEMBER (harmonicReduction)
    PELLORA_TEST_MEMBER (bandBells)
    PELLORA_TEST_MEMBER (bodyBell)
    PELLORA_TEST_MEMBER (harmonicBells)
    PELLORA_TEST_MEMBER (channels)
};

struct SpectralThinnerTestAccess
{
    PELLORA_TEST_MEMBER (latencySamples)
    PELLORA_TEST_MEMBER (curve)
    PELLORA_TEST_MEMBER (resolutions)
    PELLORA_TEST_MEMBER (harmonicTargets)
    PELLORA_TEST_MEMBER (harmonicity)
    PELLORA_TEST_MEMBER (bodyRatio)
    PELLORA_TEST_MEMBER (bandStart)
    PELLORA_TEST_MEMBER (bandEnd)
    PELLORA_TEST_MEMBER (bandTilt)
    PELLORA_TEST_MEMBER (bandDeficit)
    PELLORA_TEST_MEMBER (bandActive)
    PELLORA_TEST_MEMBER (whitenedSpectrum)
    PELLORA_TEST_MEMBER (searchSpectrum)
    PELLORA_TEST_MEMBER (claimedBins)
    PELLORA_TEST_MEMBER (pitchCandidates)

    /** Runs the analyses of resolution 0, or one frame of a resolution, on their own. */
    static void findHarmonicTargets (SpectralThinner& t) { t.findHarmonicTargets (*t.resolutions[0]); }
    static void updateBandDeficits (SpectralThinner& t) { t.updateBandDeficits (*t.resolutions[0]); }
    static void processFrame (SpectralThinner& t, int r, const ThinningParams& p) { t.processFrame (r, p); }
};

struct ThinningEngineTestAccess
{
    PELLORA_TEST_MEMBER (settings)
    PELLORA_TEST_MEMBER (curve)
    PELLORA_TEST_MEMBER (spectral)
    PELLORA_TEST_MEMBER (live)
    PELLORA_TEST_MEMBER (restorer)
    PELLORA_TEST_MEMBER (fadeLength)
    PELLORA_TEST_MEMBER (loudness)
    PELLORA_TEST_MEMBER (dryDelay)
    PELLORA_TEST_MEMBER (inputTap)
    PELLORA_TEST_MEMBER (outputTap)
};
