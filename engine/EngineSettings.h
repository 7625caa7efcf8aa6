#pragma once

/** The processor's snapshot of the parameters for one block, in their plain units. */
struct EngineSettings
{
    double amount = 30.0; ///< percent
    double shape = 50.0;  ///< percent, 0 = all Harmonics, 100 = all Body
    double restore = 0.0; ///< percent
    double mix = 100.0;   ///< percent
    double output = 0.0;  ///< dB
    bool autoGain = true;
    bool delta = false;
    bool character = false; ///< false = Clean, true = Character
    bool hq = true;         ///< false = Live, true = HQ
    bool bypass = false;

    /** How a toggle's or a choice's raw value reads as a flag everywhere: on from 0.5 up. */
    static constexpr bool isOn (float rawValue) noexcept { return rawValue >= 0.5f; }
};
