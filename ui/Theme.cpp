#include "ui/Theme.h"
#include "ui/DrawingKit.h"

#include <PelloraAssets.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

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

/** Reads the tables of embedded TrueType or OpenType bytes; every read outside the bytes gives -1. */
struct FontFile
{
    const juce::uint8* data;
    juce::int64 size;

    int u16 (juce::int64 at) const
    {
        return at >= 0 && at + 2 <= size ? (int) juce::ByteOrder::bigEndianShort (data + at) : -1;
    }

    juce::int64 u32 (juce::int64 at) const
    {
        return at >= 0 && at + 4 <= size ? (juce::int64) juce::ByteOrder::bigEndianInt (data + at) : -1;
    }

    /** Where the table with this tag starts, or -1 when the file has none of at least this length. */
    juce::int64 table (const char* tag, juce::int64 minLength) const
    {
        for (int i = 0, tables = u16 (4); i < tables; ++i)
        {
            const juce::int64 record = 12 + 16 * i;
            const auto offset = u32 (record + 8), length = u32 (record + 12);

            if (record + 16 > size || std::memcmp (data + record, tag, 4) != 0)
                continue;

            return offset >= 0 && length >= minLength && offset + length <= size ? offset : -1;
        }

        return -1;
    }
};

/** The glyph of a character in the file's Unicode character map (a format 4 subtable); 0 when there is none. */
int glyphOf (const FontFile& file, juce::juce_wchar character)
{
    const auto cmap = file.table ("cmap", 4);

    if (cmap < 0 || character > 0xffff)
        return 0;

    for (int i = 0, subtables = file.u16 (cmap + 2); i < subtables; ++i)
    {
        const auto platform = file.u16 (cmap + 4 + 8 * i), encoding = file.u16 (cmap + 6 + 8 * i);
        const auto offset = file.u32 (cmap + 8 + 8 * i), at = cmap + offset;
        const bool unicode = (platform == 3 && encoding == 1) || platform == 0;

        if (!unicode || offset < 0 || file.u16 (at) != 4)
            continue;

        const auto segments = file.u16 (at + 6) / 2;
        const auto ends = at + 14, starts = ends + 2 * segments + 2;
        const auto deltas = starts + 2 * segments, rangeOffsets = deltas + 2 * segments;

        for (int s = 0; s < segments; ++s)
        {
            if (file.u16 (ends + 2 * s) < (int) character)
                continue;

            const auto start = file.u16 (starts + 2 * s);
            const auto delta = file.u16 (deltas + 2 * s);
            const auto rangeOffset = file.u16 (rangeOffsets + 2 * s);

            if (start < 0 || (int) character < start || delta < 0 || rangeOffset < 0)
                break;

            if (rangeOffset == 0)
                return ((int) character + delta) & 0xffff;

            const auto glyph = file.u16 (rangeOffsets + 2 * s + rangeOffset + 2 * ((int) character - start));
            return glyph > 0 ? (glyph + delta) & 0xffff : 0;
        }
    }

    return 0;
}

/** A character's advance width in font units from the file's horizontal metrics; 0 when the file gives none. */
int advanceOf (const FontFile& file, juce::juce_wchar character)
{
    const auto hhea = file.table ("hhea", 36), hmtx = file.table ("hmtx", 4);
    const auto glyph = glyphOf (file, character);

    if (hhea < 0 || hmtx < 0 || glyph <= 0)
        return 0;

    // Glyphs past the last full metric share its advance.
    const auto metrics = file.u16 (hhea + 34);
    return metrics > 0 ? juce::jmax (0, file.u16 (hmtx + 4 * juce::jmin (glyph, metrics - 1))) : 0;
}

/** How many font units make one unit of the typeface's own sizes. JUCE 7 divides a loaded font's outlines by a
    height of the platform's choosing (FreeType's ascender minus descender on Linux, GDI's text-metric height
    from the Windows ascent and descent on Windows), so it is measured from a glyph whose advance the file gives;
    0 when it cannot be. The platforms divide by a whole number of font units: rounding drops the float error. */
int unitsPerTypefaceHeight (juce::Typeface& typeface, const FontFile& file)
{
    constexpr juce::juce_wchar probe = 'M';
    const auto advance = advanceOf (file, probe);
    const auto width = typeface.getStringWidth (juce::String::charToString (probe));

    if (advance <= 0 || !(width > 0.0f))
        return 0;

    return juce::roundToInt ((float) advance / width);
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

    // A point height is the size of the em. The framework's heights (and its "points", which it takes from the
    // ascent alone) are in the typeface's own height unit, so the em is converted with what that unit spans.
    const FontFile file { static_cast<const juce::uint8*> (data),
                          data != nullptr ? juce::jmax (0, size) : 0 };
    const auto head = file.table ("head", 54);
    const auto unitsPerEm = head >= 0 ? file.u16 (head + 18) : 0;

    if (const auto unitsPerHeight = typeface != nullptr ? unitsPerTypefaceHeight (*typeface, file) : 0;
        unitsPerHeight > 0 && unitsPerEm > 0)
        return font.withHeight (pointHeight * ((float) unitsPerHeight / (float) unitsPerEm));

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
