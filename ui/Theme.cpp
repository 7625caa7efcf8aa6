#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pelr::ui
{
namespace
{
/** The process-wide holder of the shared Theme: the views keep it alive, the holder only finds it again. */
struct SharedTheme
{
    juce::SpinLock lock;
    std::weak_ptr<Theme> theme;
};

SharedTheme sharedTheme;

Theme::Palette lightPalette()
{
    return { juce::Colour (0xffecebe6), juce::Colour (0xff0c0c0b), juce::Colour (0xff5f5e59),
             juce::Colour (0xffd6d4cb), juce::Colour (0xff0c0c0b), juce::Colour (0xff0c0c0b),
             juce::Colour (0xff0c0c0b), juce::Colour (0xff0c0c0b), juce::Colour (0xff2e40ff),
             juce::Colour (0xff0c0c0b), juce::Colour (0xffecebe6), juce::Colour (0xffecebe6),
             juce::Colour (0xff0c0c0b), juce::Colour (0xffecebe6), 0.16f };
}

Theme::Palette darkPalette()
{
    return { juce::Colour (0xff0c0c0b), juce::Colour (0xffecebe6), juce::Colour (0xff8a8983),
             juce::Colour (0xff2a2a27), juce::Colour (0xffecebe6), juce::Colour (0xffecebe6),
             juce::Colour (0xffecebe6), juce::Colour (0xffecebe6), juce::Colour (0xff7c88ff),
             juce::Colour (0xffecebe6), juce::Colour (0xff0c0c0b), juce::Colour (0xff0c0c0b),
             juce::Colour (0xffecebe6), juce::Colour (0xff0c0c0b), 0.2f };
}
} // namespace

std::shared_ptr<Theme> Theme::getShared()
{
    // Built inside the lock, so a second caller waits for the first one's Theme instead of building its own.
    const juce::SpinLock::ScopedLockType hold (sharedTheme.lock);

    if (auto existing = sharedTheme.theme.lock())
        return existing;

    auto created = std::make_shared<Theme>();
    sharedTheme.theme = created;
    return created;
}

Theme::Theme()
    : light (lightPalette()),
      dark (darkPalette())
{
}

Theme::~Theme() = default;

juce::Font makeFont (const void* data, int size, float pointHeight)
{
    const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) juce::jmax (0, size));
    return juce::Font (typeface).withPointHeight (pointHeight);
}

Theme::Shape loadShape (const char* svg, int size)
{
    Theme::Shape shape;

    const auto text = (svg == nullptr || size <= 0) ? juce::String() : juce::String::fromUTF8 (svg, size);
    const auto root = juce::parseXML (text);

    if (root == nullptr)
        return shape;

    juce::StringArray numbers;
    numbers.addTokens (root->getStringAttribute ("viewBox"), " ,", "");
    numbers.removeEmptyStrings (true);

    if (numbers.size() == 4)
        shape.viewBox = { (float) numbers[0].getDoubleValue(), (float) numbers[1].getDoubleValue(),
                          (float) numbers[2].getDoubleValue(), (float) numbers[3].getDoubleValue() };

    for (auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("path"))
            continue;

        shape.path = juce::Drawable::parseSVGPath (child->getStringAttribute ("d"));
        // The fill's six digits become an opaque colour: "ff" in front, read as 0xAARRGGBB.
        shape.fill = juce::Colour::fromString (
            "ff" + child->getStringAttribute ("fill", "#000000").trimCharactersAtStart ("#"));
        break;
    }

    return shape;
}
} // namespace pelr::ui
