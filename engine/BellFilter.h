#pragma once

/** A second-order peaking (bell) filter: the trapezoidal (TPT) state-variable filter after Zavalishin.
    It holds coefficients only; every signal through it keeps its own State. At 0 dB it passes its input
    unchanged, and its band-pass and low-pass outputs then serve as a plain SVF section. */
struct BellFilter
{
    /** The two integrator states of one signal through one filter. */
    struct State
    {
        double ic1 = 0.0;
        double ic2 = 0.0;
    };

    double g = 0.0; ///< prewarped frequency tan(pi fc / fs), fc at most 0.49 fs
    double q = 1.0; ///< quality factor
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double m1 = 0.0; ///< weight of the band-pass output in the bell output

    /** Sets g for a centre (or cutoff) frequency, which is held to at most 0.49 of the sample rate. */
    void setFrequency (double frequencyHz, double sampleRate) noexcept;

    /** Derives a1, a2, a3 and m1 from g, q and the gain at the centre in dB; 0 dB gives m1 of exactly 0. */
    void setGain (double gainDb) noexcept;

    /** One tick of the integrators; returns the band-pass output and writes the low-pass output to lp. */
    inline double tick (State& s, double x, double& lp) const noexcept
    {
        const double v = x - s.ic2;
        const double bp = a1 * s.ic1 + a2 * v;
        lp = s.ic2 + a2 * s.ic1 + a3 * v;
        s.ic1 = 2.0 * bp - s.ic1;
        s.ic2 = 2.0 * lp - s.ic2;
        return bp;
    }

    /** One tick of the bell: the input plus the weighted band-pass output. */
    inline double processBell (State& s, double x) const noexcept
    {
        double lp;
        const double bp = tick (s, x, lp);
        return x + m1 * bp;
    }

    /** One tick returning the band-pass output (unit gain at the centre only when q is 1). */
    inline double processBandPass (State& s, double x) const noexcept
    {
        double lp;
        return tick (s, x, lp);
    }

    /** One tick returning the low-pass output. */
    inline double processLowPass (State& s, double x) const noexcept
    {
        double lp;
        tick (s, x, lp);
        return lp;
    }
};
