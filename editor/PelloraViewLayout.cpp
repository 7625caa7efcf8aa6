#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"

// Layout and hit testing: to be written.
float pelr::ui::layout::xForFrequency (double) noexcept { return 0.0f; }
float pelr::ui::layout::yForAmount (double) noexcept { return 0.0f; }
double pelr::ui::layout::frequencyForX (float) noexcept { return 20.0; }
double pelr::ui::layout::amountForY (float) noexcept { return 0.0; }
PelloraView::Hit PelloraView::controlAt (juce::Point<float>) const { return {}; }
std::optional<juce::Rectangle<float>> PelloraView::controlBounds (Hit) const { return {}; }
