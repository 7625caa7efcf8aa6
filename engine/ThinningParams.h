#pragma once

/** The analysis weights the engine derives once per chunk for the Live and HQ thinners. */
struct ThinningParams
{
    double amountWeight = 0.0;    ///< a^0.7, exactly 0 at a = 0
    double harmonicsWeight = 1.0; ///< min(1, 2 (1 - s))
    double bodyWeight = 1.0;      ///< min(1, 2 s)
    bool character = false;

    /** Builds the weights from the smoothed Amount and Shape as fractions 0..1. */
    static ThinningParams make (double amount, double shape, bool character) noexcept;
};
