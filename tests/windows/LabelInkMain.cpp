// Compares the ink of three texts of the editor in its two pictures from scripts/test-windows.sh: the Windows
// bundle's under Wine and the Linux bundle's, both in the light theme at 100 %. Each text's ink box is found in
// an area that holds that text and nothing else; the widths must agree within 2 px.
// Usage: pellora_label_ink windows.png linux.png

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <iostream>

namespace
{
/** A text of the editor and an area, in view units, that holds it and only ground around it. */
struct Label
{
    const char* text;
    juce::Rectangle<int> area;
};

// Harmonics: the label, right-aligned at x 106 on the baseline 512; the Shape track starts at x 120 and its
// percentage sits below 516. Amount: the title, centred at x 808 on the baseline 100, above the dial's ticks.
// Character: the switch's unselected segment (x 536 to 632, y 12 to 44), inside its outline.
const Label labels[] = {
    { "Harmonics", { 20, 496, 90, 20 } },
    { "Amount", { 740, 82, 136, 24 } },
    { "Character", { 539, 17, 88, 22 } },
};

constexpr int viewWidth = 960, viewHeight = 600;
constexpr int maxWidthDifference = 2;

/** The box of the pixels in an area that are at least a quarter of the way from the light ground to the text
    colour in brightness. */
juce::Rectangle<int> inkBox (const juce::Image& picture, juce::Rectangle<int> area)
{
    const auto brightness = [] (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f; };
    const float ground = brightness (juce::Colour (0xffecebe6)),
                text = brightness (juce::Colour (0xff0c0c0b));
    const float threshold = ground - 0.25f * (ground - text);

    int left = area.getRight(), right = area.getX() - 1, top = area.getBottom(), bottom = area.getY() - 1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (brightness (picture.getPixelAt (x, y)) <= threshold)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    return right < left ? juce::Rectangle<int>()
                        : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: pellora_label_ink windows.png linux.png\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::Image windowsPicture = juce::ImageFileFormat::loadFrom (cwd.getChildFile (argv[1]));
    const juce::Image linuxPicture = juce::ImageFileFormat::loadFrom (cwd.getChildFile (argv[2]));

    for (const auto& [picture, file] :
         { std::pair { windowsPicture, argv[1] }, std::pair { linuxPicture, argv[2] } })
        if (picture.getWidth() != viewWidth || picture.getHeight() != viewHeight)
        {
            std::cerr << file << ": not a " << viewWidth << " x " << viewHeight << " picture of the editor\n";
            return 1;
        }

    int failures = 0;

    for (const auto& label : labels)
    {
        const auto onWindows = inkBox (windowsPicture, label.area),
                   onLinux = inkBox (linuxPicture, label.area);
        const bool same = !onWindows.isEmpty() && !onLinux.isEmpty() &&
                          std::abs (onWindows.getWidth() - onLinux.getWidth()) <= maxWidthDifference;

        std::cout << label.text << ": ink " << onWindows.getWidth() << " x " << onWindows.getHeight()
                  << " px on Windows, " << onLinux.getWidth() << " x " << onLinux.getHeight()
                  << " px on Linux" << (same ? "" : "  <- widths differ by more than 2 px") << '\n';

        failures += same ? 0 : 1;
    }

    return failures == 0 ? 0 : 1;
}
