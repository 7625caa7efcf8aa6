#pragma once

// The tests' one way inside the processor, as EngineTestAccess.h is for the engine's classes.

#include "processor/PelloraProcessor.h"
#include "support/EngineTestAccess.h"

struct PelloraProcessorTestAccess
{
    PELLORA_TEST_MEMBER (engine)
    PELLORA_TEST_MEMBER (workBuffer)
    PELLORA_TEST_MEMBER (numChannels)
    PELLORA_TEST_MEMBER (sampleRate)
    PELLORA_TEST_MEMBER (autoGainValue)
    PELLORA_TEST_MEMBER (deltaValue)
    PELLORA_TEST_MEMBER (characterValue)
    PELLORA_TEST_MEMBER (qualityValue)
    PELLORA_TEST_MEMBER (bypassValue)
    PELLORA_TEST_MEMBER (curveLock)
    PELLORA_TEST_MEMBER (curveVersion)
    PELLORA_TEST_MEMBER (appliedCurveVersion)
    PELLORA_TEST_MEMBER (darkTheme)
};
