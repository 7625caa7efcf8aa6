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
    if (!curveLock.tryEnter())
        return;

    // Copied under the lock and handed to the engine after the release, so the message thread never waits
    // while the engine rebuilds its tables. The version read under the lock belongs to the copied curve.
    const ThinningCurve taken = curve;
    const int takenVersion = curveVersion.load();
    curveLock.exit();

    engine.setCurve (taken);
    appliedCurveVersion = takenVersion;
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
