#include "engine/ThinningParams.h"

#include <algorithm>
#include <cmath>

ThinningParams ThinningParams::make (double amount, double shape, bool character) noexcept
{
    ThinningParams p;
    // The 0.7 power makes the thinning rise faster than Amount at low settings.
    p.amountWeight = amount > 0.0 ? std::pow (amount, 0.7) : 0.0;
    p.harmonicsWeight = std::min (1.0, 2.0 * (1.0 - shape));
    p.bodyWeight = std::min (1.0, 2.0 * shape);
    p.character = character;
    return p;
}
