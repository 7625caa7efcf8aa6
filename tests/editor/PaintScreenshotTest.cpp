// Screenshots of the editor for a person to look at: both themes at 75, 100 and 200 %, with a fixed analyser
// state and a curve of three points, written as PNG files into the build folder's "screenshots".

#include "PaintTestSupport.h"
#include "editor/PelloraEditor.h"

#include <cmath>

namespace
{
/** The build folder: the first folder above the test program that holds a CMake cache. */
juce::File screenshotFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    for (auto candidate = folder; candidate.exists() && !candidate.isRoot();
         candidate = candidate.getParentDirectory())
        if (candidate.getChildFile ("CMakeCache.txt").existsAsFile())
            return candidate.getChildFile ("screenshots");

    return folder.getChildFile ("screenshots");
}

/** A music-like spectrum: falling towards the top with a few harmonic peaks; the result lies below the
    original where the thinning takes most (low weight around 80 Hz, overtones around 3 kHz). */
void setFixedAnalyserState (SpectrumAnalyser& analyser)
{
    for (int j = 0; j < SpectrumAnalyser::numBands; ++j)
    {
        const double x = j;
        const double original = -18.0 - 0.28 * x + 7.0 * std::exp (-std::pow ((x - 22.0) / 6.0, 2.0)) +
                                4.0 * std::sin (x * 0.9) * std::exp (-x / 70.0) +
                                5.0 * std::exp (-std::pow ((x - 82.0) / 5.0, 2.0));
        const double removed = 9.0 * std::exp (-std::pow ((x - 25.0) / 9.0, 2.0)) +
                               6.0 * std::exp (-std::pow ((x - 80.0) / 12.0, 2.0)) + 0.5;
        analyser.originalBands[j] = (float) original;
        analyser.resultBands[j] = (float) (original - removed);
    }
}

ThinningCurve threePointCurve()
{
    ThinningCurve curve;
    curve.points[0] = { 90.0, 0.55, 1.6 };
    curve.points[1] = { 1000.0, 1.45, 1.0 };
    curve.points[2] = { 6000.0, 1.8, 2.2 };
    curve.numPoints = 3;
    return curve;
}
} // namespace

TEST (PaintScreenshot, EditorInBothThemesAtThreeScales)
{
    const auto folder = screenshotFolder();
    ASSERT_TRUE (folder.createDirectory());

    for (const bool dark : { false, true })
        for (const int percent : { 75, 100, 200 })
        {
            SCOPED_TRACE (testing::Message() << (dark ? "dark" : "light") << " at " << percent << " %");
            PelloraProcessor processor;
            processor.darkTheme = dark;
            processor.setCurve (threePointCurve());
            setFixedAnalyserState (processor.analyser);

            PelloraEditor editor (processor);
            editor.setSize (960 * percent / 100, 600 * percent / 100);

            auto* view = dynamic_cast<PelloraView*> (editor.getChildComponent (0));
            ASSERT_NE (view, nullptr);
            view->refresh();
            PelloraViewTestAccess::selectedPoint (*view) = 1;

            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            ASSERT_EQ (image.getWidth(), 960 * percent / 100);
            ASSERT_EQ (image.getHeight(), 600 * percent / 100);

            // The ground between the analyser and the Amount ring.
            const float scale = (float) percent / 100.0f;
            EXPECT_EQ (pelr::test::pixelAt (image, scale, 680.0f, 300.0f),
                       pelr::test::probeColours (dark).ground);

            const auto file = folder.getChildFile (juce::String ("pellora-") + (dark ? "dark" : "light") +
                                                   "-" + juce::String (percent) + ".png");
            file.deleteFile();
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (out.openedOk());
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }
            EXPECT_GT (file.getSize(), 1000);
        }
}
