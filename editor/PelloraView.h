#pragma once

#include "engine/DisplayCurve.h"
#include "engine/ThinningCurve.h"
#include "ui/AccessibleRegion.h"
#include "ui/Layout.h"
#include "ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PelloraProcessor;

/** U+2212 MINUS SIGN: the sign of every negative decibel text. */
inline const juce::String minusSign = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));

/** "30%": the value rounded to a whole number (halves to even), then "%". */
juce::String percentText (float value);

/** The editor's one drawn component: a fixed 960 by 600 space that the editor scales. It keeps what it shows,
    its own copy of the curve, the hover, press, tooltip and selection state, the open host gesture and the
    accessibility regions, and follows the processor on a 16 ms timer. Message thread only.

    Its work is split by concern: state and timer (PelloraView.cpp), parameter bridge (PelloraViewBridge.cpp),
    layout and hit testing (PelloraViewLayout.cpp), texts (PelloraViewTexts.cpp), mouse and wheel
    (PelloraViewMouse.cpp), painting (PelloraViewPaint.cpp, PelloraViewCurve.cpp, PelloraViewControls.cpp)
    and accessibility (PelloraViewAccessibility.cpp). */
class PelloraView : public juce::Component, public juce::Timer
{
public:
    /** The view's controls; the values matter (accessibility slots are 6 + value). */
    enum class Control
    {
        none = 0,
        amount,
        restore,
        mix,
        output,
        shape,
        autoGain,
        delta,
        bypass,
        character,
        quality,
        theme,
        curvePoint,
        plot
    };

    /** The four knobs dragged vertically. */
    static bool isKnob (Control c) noexcept { return c >= Control::amount && c <= Control::output; }
    /** The three on/off controls. */
    static bool isToggle (Control c) noexcept { return c >= Control::autoGain && c <= Control::bypass; }

    /** A control and, for a switch its segment, for a curve point its index; otherwise 0. */
    struct Hit
    {
        Control control = Control::none;
        int index = 0;

        bool operator== (const Hit& other) const noexcept
        {
            return control == other.control && index == other.index;
        }
        bool operator!= (const Hit& other) const noexcept { return !(*this == other); }
    };

    /** What the view shows. */
    struct Snapshot
    {
        float amount = 30.0f;
        float shape = 50.0f;
        float restore = 0.0f;
        float mix = 100.0f;
        float output = 0.0f;
        bool autoGain = true;
        bool delta = false;
        bool bypass = false;
        int character = 0;
        int quality = 1;
        bool darkTheme = false;
        int latencyMs = 0;
        int curveVersion = -1;

        /** Exact comparison: the floats with ==. */
        bool operator== (const Snapshot& other) const noexcept;
        bool operator!= (const Snapshot& other) const noexcept { return !(*this == other); }
    };

    explicit PelloraView (PelloraProcessor& processor);
    ~PelloraView() override;

    //==============================================================================
    // State and timer
    Snapshot takeSnapshot() const;
    void refreshCurve();
    void refresh();
    void timerCallback() override;

    float lineWidth (float w) const noexcept { return juce::jmax (hairline, w); }
    bool isHighlighted (Control c) const noexcept { return hover.control == c || pressed.control == c; }

    //==============================================================================
    // Parameter and curve bridge
    static const char* parameterIdFor (Control c) noexcept;
    static float stepFor (Control c) noexcept;
    juce::RangedAudioParameter* getParameter (Control c) const;
    float getParameterValue (Control c) const;
    void setParameterValue (Control c, float value);
    void beginGesture (Control c);
    void endGesture();
    void setParameterWithGesture (Control c, float value);
    void setShapeFromX (float x);
    void applyCurve (const ThinningCurve& newCurve);
    void flushCurveChange();

    //==============================================================================
    // Layout and hit testing
    Hit controlAt (juce::Point<float> p) const;
    std::optional<juce::Rectangle<float>> controlBounds (Hit h) const;

    //==============================================================================
    // Mouse and wheel
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void setHover (Hit h, juce::Point<float> position);
    void updateCursor();
    void showNote (const juce::String& text);

    //==============================================================================
    // Texts
    static juce::String helpText (Hit h);
    juce::String stateLineText() const;
    juce::String pointReadoutText (int index) const;
    juce::String valueText (Control c) const;
    static juce::StringArray wrapText (const juce::String& text);
    static juce::String frequencyText (double hz);
    static juce::String decibelText (float db);

    //==============================================================================
    // Painting
    void paint (juce::Graphics& g) override;
    void paintGrid (juce::Graphics& g);
    void paintComb (juce::Graphics& g);
    void paintCurve (juce::Graphics& g);
    void paintHeader (juce::Graphics& g);
    void paintSwitch (juce::Graphics& g, const pelr::ui::layout::Switch& s, Control c, int selected);
    void paintPill (juce::Graphics& g, const juce::Rectangle<float>& r, Control c, const juce::String& label,
                    bool on, juce::Colour onFill, juce::Colour onText, const juce::Font& font);
    void paintBypass (juce::Graphics& g);
    void paintAmount (juce::Graphics& g);
    void paintKnob (juce::Graphics& g, Control c, const juce::String& label, float cx);
    void paintShape (juce::Graphics& g);
    void paintCredit (juce::Graphics& g);
    void paintLegend (juce::Graphics& g);
    void paintTooltip (juce::Graphics& g);

    //==============================================================================
    // Accessibility
    void buildAccessibility();
    void updateAccessibility();
    pelr::ui::AccessibleRegion* addRegion (juce::Component& parent, juce::Rectangle<float> bounds,
                                           const juce::String& title, const juce::String& help,
                                           pelr::ui::AccessibleRegion::Model model);
    void addSliderRegion (Control c, juce::Rectangle<float> bounds, const char* title);
    void addToggleRegion (Control c, juce::Rectangle<float> bounds, const char* title);
    void addSwitchRegion (Control c, const pelr::ui::layout::Switch& s, const char* title,
                          const char* groupHelp, std::function<int()> get, std::function<void (int)> set);

private:
    friend struct PelloraViewTestAccess;

    PelloraProcessor& processor;
    std::shared_ptr<pelr::ui::Theme> theme;
    Snapshot shown;
    Hit hover;
    Hit pressed;
    Hit tooltipTarget;
    int selectedPoint = -1;
    juce::String note;
    juce::Point<float> lastPointer;
    ThinningCurve curve;
    DisplayCurve displayCurve;
    int lastCurveVersion = -1;
    int lastQuality = -1;
    const pelr::ui::Theme::Palette* palette = nullptr;
    float hairline = 1.0f;
    bool clickedSinceEnter = false;
    juce::RangedAudioParameter* gestureParameter = nullptr;
    double dragValue = 0.0;
    float dragLastScreenY = 0.0f;
    float wheelRemainder = 0.0f;
    bool curveDirty = false;
    juce::uint32 tooltipDueMs = 0;
    juce::uint32 noteExpiryMs = 0;
    double lastTickMs = 0.0;
    bool analyserHadSignal = false;
    std::vector<std::unique_ptr<pelr::ui::AccessibleRegion>> regions;
    std::array<pelr::ui::AccessibleRegion*, 20> regionSlots {};
    Snapshot lastAnnounced;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelloraView)
};
