/*
 * Samples a ThinningCurve at each of the display grid's logarithmically spaced frequencies for the
 * editor.
 */
#include "engine/DisplayCurve.h"

#include "engine/ThinningCurve.h"

#include <cmath>

double DisplayCurve::frequencyAt (int k) noexcept
{
    // k = 0 gives 20 Hz and k = size - 1 gives 20 kHz.
    return 20.0 * std::pow (1000.0, k / double (size - 1));
}

void DisplayCurve::fromCurve (const ThinningCurve& curve, float* destination) noexcept
{
    // destination must hold size floats.
    for (int k = 0; k < size; ++k)
        destination[k] = (float) curve.valueAt (frequencyAt (k));
}
