#include "ui/Theme.h"

// Theme: to be written.
namespace pelr::ui
{
std::shared_ptr<Theme> Theme::getShared() { return std::make_shared<Theme>(); }
Theme::Theme() {}
Theme::~Theme() = default;
juce::Font makeFont (const void*, int, float) { return {}; }
Theme::Shape loadShape (const char*, int) { return {}; }
} // namespace pelr::ui
