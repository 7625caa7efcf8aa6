// The view's paint through the software renderer, the way a window repaints it: the whole view, and the
// analyser-only repaint that the timer asks for every 16 ms while audio plays, at 100 % and 200 %.
// Needs an X display (run under xvfb-run).

#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
/** A processor and its view in the costliest usual state: Live (applied curve plus the dashed exact curve),
    three points, one selected, and a full spectrum with removed segments in every column. */
struct PaintScene
{
    PaintScene()
    {
        ThinningCurve curve;
        curve.points[0] = { 90.0, 0.55, 1.6 };
        curve.points[1] = { 1000.0, 1.45, 1.0 };
        curve.points[2] = { 6000.0, 1.8, 2.2 };
        curve.numPoints = 3;
        processor.setCurve (curve);

        if (auto* quality = processor.parameters.getParameter ("quality"))
            quality->setValueNotifyingHost (0.0f);

        view.refresh();
        PelloraViewTestAccess::selectedPoint (view) = 1;
        PelloraViewTestAccess::shown (view).quality = 0;
        processor.getDisplayCurve (PelloraViewTestAccess::displayCurve (view).values.data());

        for (int j = 0; j < SpectrumAnalyser::numBands; ++j)
        {
            const double original = -18.0 - 0.28 * j + 4.0 * std::sin (j * 0.9);
            processor.analyser.originalBands[j] = (float) original;
            processor.analyser.resultBands[j] =
                (float) (original - 3.0 - 6.0 * std::exp (-std::pow ((j - 60) / 20.0, 2.0)));
        }
    }

    PelloraProcessor processor;
    PelloraView view { processor };
};

std::unique_ptr<PaintScene> scene;

void paintView (benchmark::State& state, bool analyserOnly)
{
    const float scale = (float) state.range (0) / 100.0f;
    juce::Image image (juce::Image::RGB, juce::roundToInt (960.0f * scale), juce::roundToInt (600.0f * scale),
                       true, juce::SoftwareImageType());

    std::size_t allocations = 0;

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        if (analyserOnly)
            g.reduceClipRegion (22, 70, 636, 372);

        const pelr::test::ScopedAllocationCounter counter;
        scene->view.paint (g);
        allocations += counter.count();
    }

    state.counters["allocations"] =
        benchmark::Counter ((double) allocations, benchmark::Counter::kAvgIterations);
}

void fullRepaint (benchmark::State& state)
{
    paintView (state, false);
}
void analyserRepaint (benchmark::State& state)
{
    paintView (state, true);
}
} // namespace

BENCHMARK (fullRepaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (analyserRepaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    scene = std::make_unique<PaintScene>();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scene.reset();
    return 0;
}
