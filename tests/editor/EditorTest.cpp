/*
 * Checks the plug-in editor: that the processor creates it, that it shows a fixed 960 by 600 view
 * scaled by a transform, and that every resize keeps the 1.6 aspect and the 720..1920 width limits
 * while writing the scale into processor.editorScale. xServerPrepared is initialised before the
 * test entry point, so a bare X server has the window-manager atoms before the desktop test opens
 * a window. The helpers find the view and the resizer corner among the editor's children, drag the
 * corner with synthesised mouse events, and read the drawn scale from the view's transform.
 */
#include "EditorTestDisplay.h"
#include "editor/PelloraEditor.h"
#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Runs before the test entry point, so before the framework connects to the display.
const bool xServerPrepared = pelr::test::prepareBareXServer();

// Returns the first child that is a PelloraView, or null if none is.
juce::Component* viewOf (PelloraEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (dynamic_cast<PelloraView*> (child) != nullptr)
            return child;
    return nullptr;
}

// Returns the first child that is a ResizableCornerComponent, or null if none is.
juce::Component* cornerOf (PelloraEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            return child;
    return nullptr;
}

/** Drags the editor's resizer corner by (dx, dy) pixels, as a pointer would. */
void dragCorner (PelloraEditor& editor, int dx, int dy)
{
    auto* corner = cornerOf (editor);
    // In a void function this assert returns early, so the drag is skipped when no corner exists.
    ASSERT_NE (corner, nullptr);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Positions are in the corner's own coordinates; (9, 9) is a point inside it where the press
    // starts.
    const juce::Point<float> start { 9.0f, 9.0f };
    const auto now = juce::Time::getCurrentTime();
    // Every event shares the source, time and press position, so the corner reads the drag as an
    // offset from start.
    auto event = [&] (juce::Point<float> at, bool dragged)
    {
        return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, corner, corner, now, start, now, 1, dragged);
    };

    // The corner needs the press first; the drag then resizes the editor through the constrainer.
    corner->mouseDown (event (start, false));
    corner->mouseDrag (event (start + juce::Point<float> ((float) dx, (float) dy), true));
    corner->mouseUp (event (start + juce::Point<float> ((float) dx, (float) dy), true));
}

/** The scale the view is drawn at: its transform's x and y factors, which must agree. */
float drawnScale (PelloraEditor& editor)
{
    const auto t = viewOf (editor)->getTransform();
    // Equal x and y factors and no shear mean a uniform scale, so mat00 alone is the scale.
    EXPECT_EQ (t.mat00, t.mat11);
    EXPECT_EQ (t.mat01, 0.0f);
    EXPECT_EQ (t.mat10, 0.0f);
    return t.mat00;
}
} // namespace

TEST (Editor, ProcessorCreatesIt)
{
    PelloraProcessor processor;
    EXPECT_TRUE (processor.hasEditor());

    // createEditor hands over a new editor, released here by the unique_ptr.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* pellora = dynamic_cast<PelloraEditor*> (editor.get());
    ASSERT_NE (pellora, nullptr);
    EXPECT_EQ (&editor->processor, &processor);
    EXPECT_FALSE (editor->getWantsKeyboardFocus());
    EXPECT_FALSE (editor->getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (editor->isOpaque());
    EXPECT_TRUE (editor->isResizable());

    auto* view = viewOf (*pellora);
    ASSERT_NE (view, nullptr);
    EXPECT_TRUE (view->isVisible());
    // The view keeps its 960 by 600 local bounds at every size; only its transform scales it.
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 960, 600));

    // The framework's corner sits on top, in the bottom right.
    auto* corner = cornerOf (*pellora);
    ASSERT_NE (corner, nullptr);
    EXPECT_EQ (corner->getBounds().getBottomRight(), juce::Point<int> (960, 600));
    // A higher child index means the corner is painted above the view.
    EXPECT_GT (editor->getIndexOfChildComponent (corner), editor->getIndexOfChildComponent (view));

    const auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // 1.6 is 960 / 600, and the limits are 0.75 and 2 times that base size.
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 1.6);
    EXPECT_EQ (constrainer->getMinimumWidth(), 720);
    EXPECT_EQ (constrainer->getMinimumHeight(), 450);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
}

TEST (Editor, OpensAtTheStoredScale)
{
    struct Case
    {
        float stored;
        int width, height;
    };
    // The size is the base times the stored scale, e.g. 1.25 gives 1200 by 750.
    for (const auto c : { Case { 1.0f, 960, 600 }, Case { 1.25f, 1200, 750 }, Case { 0.75f, 720, 450 },
                          Case { 2.0f, 1920, 1200 }, Case { 1.5f, 1440, 900 } })
    {
        SCOPED_TRACE (c.stored);
        PelloraProcessor processor;
        processor.editorScale = c.stored;
        PelloraEditor editor (processor);

        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_EQ (drawnScale (editor), c.stored);
        EXPECT_EQ (processor.editorScale.load(), c.stored);
        // Bounds in the parent include the transform, so the scaled view fills the editor exactly.
        EXPECT_EQ (viewOf (editor)->getBoundsInParent(), editor.getLocalBounds());
    }
}

TEST (Editor, ResizeWritesTheScaleBackAndReopensThere)
{
    PelloraProcessor processor;
    {
        PelloraEditor editor (processor);
        editor.setSize (1000, 625);
        // 1000 / 960 in single precision.
        EXPECT_EQ (drawnScale (editor), 1.04166663f);
        EXPECT_EQ (processor.editorScale.load(), 1.04166663f);
    }

    // 960 * 1.0416666 is 999.99994 in single precision, which rounds to 1000.
    PelloraEditor reopened (processor);
    EXPECT_EQ (reopened.getWidth(), 1000);
    EXPECT_EQ (reopened.getHeight(), 625);
}

TEST (Editor, ForcedSizeOutsideTheLimitsDrawsAtItsScaleButStoresTheClampedOne)
{
    struct Case
    {
        int width, height;
        float drawn, stored;
    };
    // 600 wide draws at 600 / 960 = 0.625 but stores the minimum 0.75; 2400 draws at 2.5 but
    // stores 2.0.
    for (const auto c : { Case { 600, 375, 0.625f, 0.75f }, Case { 2400, 1500, 2.5f, 2.0f } })
    {
        SCOPED_TRACE (c.width);
        PelloraProcessor processor;
        PelloraEditor editor (processor);
        editor.setSize (c.width, c.height); // a host that ignores the constrainer
        EXPECT_EQ (drawnScale (editor), c.drawn);
        EXPECT_EQ (processor.editorScale.load(), c.stored);
    }
}

TEST (Editor, CornerAndHostResizesKeepTheAspectAndTheLimits)
{
    PelloraProcessor processor;
    PelloraEditor editor (processor);

    auto expectHeld = [&]
    {
        EXPECT_GE (editor.getWidth(), 720);
        EXPECT_LE (editor.getWidth(), 1920);
        EXPECT_GE (editor.getHeight(), 450);
        EXPECT_LE (editor.getHeight(), 1200);
        // The tolerance allows one pixel of rounding at the smallest height of 450.
        EXPECT_NEAR ((double) editor.getWidth() / editor.getHeight(), 1.6, 1.6 / 450.0);
        // The stored scale is exactly the width over 960 in single precision.
        EXPECT_EQ (processor.editorScale.load(), (float) editor.getWidth() / 960.0f);
    };

    struct Drag
    {
        int dx, dy, width, height;
    };
    // Far drags clamp to the limits; from 720 by 450 a drag of (240, 150) lands on 960 by 600, and
    // a zero drag keeps it.
    for (const auto d : { Drag { 2000, 10, 1920, 1200 }, Drag { -3000, -3000, 720, 450 },
                          Drag { 240, 150, 960, 600 }, Drag { 0, 0, 960, 600 } })
    {
        SCOPED_TRACE (juce::String (d.dx) + ", " + juce::String (d.dy));
        dragCorner (editor, d.dx, d.dy);
        EXPECT_EQ (editor.getWidth(), d.width);
        EXPECT_EQ (editor.getHeight(), d.height);
        expectHeld();
    }

    // Uneven offsets must still land within the limits at the aspect, after rounding.
    for (const auto dx : { 37, 101, -50, 333 })
    {
        SCOPED_TRACE (dx);
        dragCorner (editor, dx, 0);
        expectHeld();
    }

    // A host's request goes through the same constrainer.
    for (const auto r : { juce::Rectangle<int> (0, 0, 1500, 700), juce::Rectangle<int> (0, 0, 100, 100),
                          juce::Rectangle<int> (0, 0, 5000, 5000), juce::Rectangle<int> (0, 0, 1200, 750) })
    {
        SCOPED_TRACE (r.toString());
        editor.setBoundsConstrained (r);
        expectHeld();
    }
    // The last request, 1200 by 750, is already legal, so it is kept as asked.
    EXPECT_EQ (editor.getWidth(), 1200);
    EXPECT_EQ (editor.getHeight(), 750);
}

TEST (Editor, OnTheDesktopTheWindowTakesTheConstrainer)
{
    PelloraProcessor processor;
    processor.editorScale = 1.25f;
    PelloraEditor editor (processor);
    editor.addToDesktop (juce::ComponentPeer::windowIsResizable);
    editor.setVisible (true);

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    // On the desktop the window peer uses the editor's own constrainer.
    EXPECT_EQ (peer->getConstrainer(), editor.getConstrainer());
    // 1.25 times 960 is 1200.
    EXPECT_EQ (peer->getBounds().getWidth(), 1200);
    EXPECT_EQ (peer->getBounds().getHeight(), 750);

    // A request that breaks the aspect and the limits comes out whole.
    editor.setBoundsConstrained (editor.getBounds().withSize (3000, 1000));
    // The ratio must come out exactly 1.6, with no rounding allowed here.
    EXPECT_EQ ((double) editor.getWidth() / editor.getHeight(), 1.6);
    EXPECT_LE (editor.getWidth(), 1920);
    EXPECT_EQ (peer->getBounds().getWidth(), editor.getWidth());
    EXPECT_EQ (processor.editorScale.load(), (float) editor.getWidth() / 960.0f);

    // Taken off the desktop before the editor is destroyed at the end of the scope.
    editor.removeFromDesktop();
}
