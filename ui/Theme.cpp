#include "ui/Theme.h"
#include "ui/DrawingKit.h"

#include <PelloraAssets.h>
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
/** The font file's ascender minus its descender (horizontal header) over its units per em, as the font loader
    scales by them; 0 when the file has no such tables. */
float lineHeightInEms (const juce::uint8* data, int size)
{
    if (data == nullptr || size < 12)
        return 0.0f;

    const auto u16 = [data] (int at) { return (int) juce::ByteOrder::bigEndianShort (data + at); };
    const auto u32 = [data] (int at) { return (juce::int64) juce::ByteOrder::bigEndianInt (data + at); };

    int head = -1, hhea = -1;
    const int tables = u16 (4);

    for (int i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i)
    {
        const int record = 12 + 16 * i;
        const auto offset = u32 (record + 8);
        const auto length = u32 (record + 12);

        if (offset + length > size)
            continue;

        const auto tag = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + record), 4);

        if (tag == "head" && length >= 54)
            head = (int) offset;
        else if (tag == "hhea" && length >= 36)
            hhea = (int) offset;
    }

    if (head < 0 || hhea < 0)
        return 0.0f;

    const int unitsPerEm = u16 (head + 18);
    const int ascender = (juce::int16) u16 (hhea + 4);
    const int descender = (juce::int16) u16 (hhea + 6);

    if (unitsPerEm <= 0 || ascender - descender <= 0)
        return 0.0f;

    return (float) (ascender - descender) / (float) unitsPerEm;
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
    : light (lightPalette()), dark (darkPalette()),
      title (makeFont (PelloraAssets::AnybodyBold_ttf, PelloraAssets::AnybodyBold_ttfSize, 15.0f)),
      button (makeFont (PelloraAssets::AnybodySemiBold_ttf, PelloraAssets::AnybodySemiBold_ttfSize, 13.0f)),
      label (makeFont (PelloraAssets::AnybodySemiBold_ttf, PelloraAssets::AnybodySemiBold_ttfSize, 12.0f)),
      tooltip (makeFont (PelloraAssets::AnybodyMedium_ttf, PelloraAssets::AnybodyMedium_ttfSize, 12.0f)),
      value (makeFont (PelloraAssets::DepartureMonoRegular_otf, PelloraAssets::DepartureMonoRegular_otfSize,
                       11.0f)),
      valueLarge (makeFont (PelloraAssets::DepartureMonoRegular_otf,
                            PelloraAssets::DepartureMonoRegular_otfSize, 22.0f)),
      valueAdvance (textWidth (value, "0")),
      wordmark (loadShape (PelloraAssets::wordmarkheader_svg, PelloraAssets::wordmarkheader_svgSize)),
      wordmarkDark (
          loadShape (PelloraAssets::wordmarkheaderdark_svg, PelloraAssets::wordmarkheaderdark_svgSize)),
      credit (loadShape (PelloraAssets::credit_svg, PelloraAssets::credit_svgSize)),
      creditDark (loadShape (PelloraAssets::creditdark_svg, PelloraAssets::creditdark_svgSize))
{
}

Theme::~Theme() = default;

juce::Font makeFont (const void* data, int size, float pointHeight)
{
    const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) juce::jmax (0, size));
    juce::Font font (typeface);

    // A point height is the size of the em. JUCE 7 scales a loaded font's outlines by its ascender minus its
    // descender and takes its own "points" from the ascent alone, so the height is worked out from the file.
    if (const auto lineToEm = lineHeightInEms (static_cast<const juce::uint8*> (data), size); lineToEm > 0.0f)
        return font.withHeight (pointHeight * lineToEm);

    return font.withPointHeight (pointHeight);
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
        if (!child->getTagName().equalsIgnoreCase ("path"))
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
