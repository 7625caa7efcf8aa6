#pragma once

/** The factor by which frame sizes and the HQ latency grow with the sample rate: 1 up to 50 kHz,
    2 up to 100 kHz, 4 above, so every analysis covers about the same stretch of time. The HQ thinner,
    Restore and the reported latency all follow it, so it lives in one place. */
constexpr int rateScale (double sampleRate) noexcept
{
    return sampleRate > 100000.0 ? 4 : (sampleRate > 50000.0 ? 2 : 1);
}
