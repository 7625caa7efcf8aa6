/*
 * Checks how the view's controls reach the processor's parameters, by recording what a host
 * listener hears. Each test gets a fresh processor, a view built on it and a HostRecorder
 * registered as the processor's listener. A test drives the view's write calls, gesture calls,
 * shape slider or curve edits, then compares the recorded events, rendered as short text, with the
 * sequence expected. The view reads and writes plain units, while the recorder sees the normalised
 * 0..1 values a host receives.
 */
#include "ViewTestAccess.h"
#include "editor/PelloraView.h"
#include "processor/PelloraProcessor.h"
#include "support/TestCurves.h"

#include <gtest/gtest.h>

#include <vector>

using Control = PelloraView::Control;

namespace
{
/** What a host hears from the processor, in order. */
struct HostRecorder : juce::AudioProcessorListener
{
    // The four notifications kept; stateChanged is recorded only for changes outside the
    // parameters.
    enum class Kind
    {
        begin,
        value,
        end,
        stateChanged
    };

    struct Event
    {
        // For stateChanged events the index is -1, and value stays 0 for everything but value
        // events.
        Kind kind;
        int index;
        float value;
    };

    // Kept in arrival order; tests clear it between phases so each expectation covers one phase
    // only.
    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // The value arrives normalised, so mix set to 50 % shows up as 0.5.
        events.push_back ({ Kind::value, index, value });
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::begin, index, 0.0f });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::end, index, 0.0f });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Other change details are dropped, so a recording says "state" only when non-parameter
        // state changed.
        if (details.nonParameterStateChanged)
            events.push_back ({ Kind::stateChanged, -1, 0.0f });
    }

    /** The events as a short text, e.g. "b3 v3=0.5 e3". */
    juce::String text() const
    {
        juce::StringArray parts;
        for (const auto& e : events)
        {
            switch (e.kind)
            {
                case Kind::begin:
                    parts.add ("b" + juce::String (e.index));
                    break;
                case Kind::value:
                    // Four decimals make the text exact and comparable, e.g. 0.5 becomes
                    // "v3=0.5000".
                    parts.add ("v" + juce::String (e.index) + "=" + juce::String (e.value, 4));
                    break;
                case Kind::end:
                    parts.add ("e" + juce::String (e.index));
                    break;
                case Kind::stateChanged:
                    parts.add ("state");
                    break;
            }
        }
        // No events gives an empty string, which tests use to say nothing reached the host.
        return parts.joinIntoString (" ");
    }
};

struct BridgeTest : ::testing::Test
{
    // Members are built in declaration order, so the processor exists before the view takes a
    // reference to it.
    PelloraProcessor processor;
    PelloraView view { processor };
    HostRecorder host;

    // Registered after all members are built and removed before they are destroyed, so the
    // recorder never outlives its registration.
    BridgeTest() { processor.addListener (&host); }
    ~BridgeTest() override { processor.removeListener (&host); }

    // The id is looked up and dereferenced directly, so it must name an existing parameter.
    int indexOf (const char* id) { return processor.parameters.getParameter (id)->getParameterIndex(); }
    juce::String idx (const char* id) { return juce::String (indexOf (id)); }
};
} // namespace

TEST_F (BridgeTest, ParametersOfTheControls)
{
    struct Case
    {
        Control control;
        const char* id;
        float step;
        float initial;
    };
    // Controls without a parameter carry a null id; their step is 1 and their value reads as 0.
    const Case cases[] = {
        { Control::amount, "amount", 1.0f, 30.0f },      { Control::restore, "restore", 1.0f, 0.0f },
        { Control::mix, "mix", 1.0f, 100.0f },           { Control::output, "output", 0.5f, 0.0f },
        { Control::shape, "shape", 1.0f, 50.0f },        { Control::autoGain, "autoGain", 1.0f, 1.0f },
        { Control::delta, "delta", 1.0f, 0.0f },         { Control::bypass, "bypass", 1.0f, 0.0f },
        { Control::character, "character", 1.0f, 0.0f }, { Control::quality, "quality", 1.0f, 1.0f },
        { Control::none, nullptr, 1.0f, 0.0f },          { Control::theme, nullptr, 1.0f, 0.0f },
        { Control::curvePoint, nullptr, 1.0f, 0.0f },    { Control::plot, nullptr, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.control);
        EXPECT_EQ (juce::String (PelloraView::parameterIdFor (c.control)), juce::String (c.id));
        EXPECT_EQ (PelloraView::stepFor (c.control), c.step);
        EXPECT_EQ (view.getParameter (c.control),
                   c.id != nullptr ? processor.parameters.getParameter (c.id) : nullptr);
        // Initial values are in plain units, e.g. amount 30 and mix 100.
        EXPECT_EQ (view.getParameterValue (c.control), c.initial);
    }

    // Controls without a parameter send nothing.
    for (const auto c : { Control::none, Control::theme, Control::curvePoint, Control::plot })
    {
        // All four write paths are tried on each parameterless control.
        view.setParameterWithGesture (c, 1.0f);
        view.beginGesture (c);
        view.setParameterValue (c, 1.0f);
        view.endGesture();
    }
    EXPECT_EQ (host.text(), "");

    // Plain units in, plain units out.
    processor.parameters.getParameter ("output")->setValueNotifyingHost (0.75f);
    // 0.75 normalised on the -24..36 dB range is -24 + 0.75 × 60 = 21 dB.
    EXPECT_FLOAT_EQ (view.getParameterValue (Control::output), 21.0f);
}

TEST_F (BridgeTest, DragIsOneGestureEvenPastTheEnds)
{
    const auto mix = idx ("mix");

    view.beginGesture (Control::mix);
    view.setParameterValue (Control::mix, 50.0f);
    // 150 clamps to 100 %, sent as normalised 1.0.
    view.setParameterValue (Control::mix, 150.0f);       // past the top: 100 %
    view.setParameterValue (Control::mix, 180.0f);       // still 100 %: nothing new
    view.setParameterWithGesture (Control::mix, -20.0f); // inside the drag: no gesture of its own
    // -20 already clamped to 0, so -40 gives the same value and sends nothing.
    view.setParameterValue (Control::mix, -40.0f);
    view.endGesture();
    view.endGesture(); // closing twice sends one end

    EXPECT_EQ (host.text(),
               "b" + mix + " v" + mix + "=0.5000 v" + mix + "=1.0000 v" + mix + "=0.0000 e" + mix);
    // After the end the view holds no open gesture, which is why the second end sends nothing.
    EXPECT_EQ (PelloraViewTestAccess::gestureParameter (view), nullptr);
}

TEST_F (BridgeTest, ClicksAreGesturesOfTheirOwn)
{
    const auto delta = idx ("delta"), quality = idx ("quality"), amount = idx ("amount");

    // A click outside a drag is wrapped in its own begin and end.
    view.setParameterWithGesture (Control::delta, 1.0f);   // Delta off to on
    // Quality is already 1, so the gesture opens and closes with no value between.
    view.setParameterWithGesture (Control::quality, 1.0f); // HQ already selected
    EXPECT_EQ (host.text(),
               "b" + delta + " v" + delta + "=1.0000 e" + delta + " b" + quality + " e" + quality);

    // A new gesture closes the one still open first.
    host.events.clear();
    view.beginGesture (Control::amount);
    // Beginning delta first closes the gesture still open on amount.
    view.beginGesture (Control::delta);
    view.endGesture();
    EXPECT_EQ (host.text(), "b" + amount + " e" + amount + " b" + delta + " e" + delta);
}

TEST_F (BridgeTest, ValuesAreSnappedToTheRange)
{
    const auto character = idx ("character");

    view.setParameterWithGesture (Control::output, 3.14159f);
    // Begin, value and end, so the value is the middle event.
    ASSERT_EQ (host.events.size(), 3u);
    EXPECT_EQ (host.events[1].index, indexOf ("output"));
    // 3.14 dB on -24..36 dB.
    EXPECT_NEAR (host.events[1].value, (3.14 + 24.0) / 60.0, 1e-6);
    EXPECT_FLOAT_EQ (view.getParameterValue (Control::output), 3.14f);

    // A second write that snaps to the same value is not sent.
    host.events.clear();
    // 3.1401 snaps to the same 3.14 as before, so no event follows.
    view.setParameterValue (Control::output, 3.1401f);
    EXPECT_EQ (host.text(), "");

    // A choice takes its nearest legal index.
    view.setParameterValue (Control::character, 0.7f);
    EXPECT_EQ (host.text(), "v" + character + "=1.0000");
    EXPECT_EQ (view.getParameterValue (Control::character), 1.0f);
}

TEST_F (BridgeTest, ShapeFromTheSliderPosition)
{
    struct Case
    {
        float x;
        float shape;
    };
    // The cases map x linearly: 120 gives 0 and 560 gives 100, so each 110 units is 25, e.g. (340
    // - 120) / 440 × 100 = 50; x outside 120..560 clamps.
    for (const auto c :
         { Case { 100.0f, 0.0f }, Case { 120.0f, 0.0f }, Case { 230.0f, 25.0f }, Case { 340.0f, 50.0f },
           Case { 560.0f, 100.0f }, Case { 600.0f, 100.0f }, Case { 450.0f, 75.0f } })
    {
        SCOPED_TRACE (c.x);
        view.setShapeFromX (c.x);
        EXPECT_FLOAT_EQ (view.getParameterValue (Control::shape), c.shape);
    }

    // The caller owns the gesture: the slider opens none itself.
    for (const auto& e : host.events)
        EXPECT_EQ (e.kind, HostRecorder::Kind::value);
}

TEST_F (BridgeTest, CurveEditTellsTheHostOncePerEdit)
{
    // The second point (5 Hz, amount 3, width 9) lies outside the accepted ranges.
    const auto curve = pelr::test::curveOf ({ { 1000.0, 1.5, 1.0 }, { 5.0, 3.0, 9.0 } });
    const int version = processor.curveVersion.load();

    view.applyCurve (curve);
    // Applying the same curve again leaves the version unchanged, so it rises by one only.
    view.applyCurve (curve);
    EXPECT_EQ (processor.curveVersion.load(), version + 1);
    // The dirty flag holds the host notification back until the edit ends.
    EXPECT_TRUE (PelloraViewTestAccess::curveDirty (view));
    EXPECT_EQ (host.text(), ""); // nothing until the edit ends

    // The view holds what the processor accepted: the second point clamped.
    const auto& held = PelloraViewTestAccess::curve (view);
    ASSERT_EQ (held.numPoints, 2);
    EXPECT_EQ (held.points[1].freq, 20.0);
    EXPECT_EQ (held.points[1].amount, 2.0);
    EXPECT_EQ (held.points[1].width, 4.0);

    view.flushCurveChange();
    // The first flush sends the notification and clears the flag, so the second sends nothing.
    view.flushCurveChange();
    EXPECT_EQ (host.text(), "state");
    EXPECT_FALSE (PelloraViewTestAccess::curveDirty (view));

    // The shown version is left for the next tick or refresh.
    EXPECT_NE (PelloraViewTestAccess::shown (view).curveVersion, processor.curveVersion.load());
}
