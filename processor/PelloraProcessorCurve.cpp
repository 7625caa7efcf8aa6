#include "processor/PelloraProcessor.h"

#include "engine/DisplayCurve.h"

void PelloraProcessor::setCurve (const ThinningCurve& newCurve)
{
    const ThinningCurve accepted = newCurve.clamped();

    {
        const juce::SpinLock::ScopedLockType lock (curveLock);

        if (accepted.sameAs (curve))
            return;

        curve = accepted;
    }

    // Bumped only after the release, so the audio thread never sees a new version with the old curve.
    curveVersion.fetch_add (1);
}

ThinningCurve PelloraProcessor::getCurve() const
{
    const juce::SpinLock::ScopedLockType lock (curveLock);
    return curve;
}

void PelloraProcessor::takeOverCurve() noexcept
{
    if (curveVersion.load() == appliedCurveVersion)
        return;

    // One try only: if the message thread holds the lock, the next block takes the curve instead.
    if (! curveLock.tryEnter())
        return;

    engine.setCurve (curve);
    appliedCurveVersion = curveVersion.load();
    curveLock.exit();
}

void PelloraProcessor::getDisplayCurve (float* destination)
{
    const auto c = getCurve();

    if (EngineSettings::isOn (qualityValue->load()))
    {
        DisplayCurve::fromCurve (c, destination);
        return;
    }

    displayThinner.setCurve (c);
    displayThinner.getDisplayCurve (destination);
}
