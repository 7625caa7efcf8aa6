#pragma once

#include "analyser/SpectrumAnalyser.h"
#include "engine/EngineSettings.h"
#include "engine/LiveThinner.h"
#include "engine/ThinningCurve.h"
#include "engine/ThinningEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The plug-in's audio processor: buses, parameters, the block driver around the double-precision engine,
    the curve hand-over, latency reporting, stored state and the theme preference.

    Threads: the host's audio thread runs processBlock and processBlockBypassed; parameterChanged runs on
    whichever thread changes "quality" and only posts an update; everything else runs on the message thread
    (prepare and the state calls on the thread the host makes them on). */
class PelloraProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener,
                         public juce::AsyncUpdater
{
public:
    PelloraProcessor();
    ~PelloraProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    /** The parameter snapshot for one block, read from the ten raw values without a lock. */
    EngineSettings snapshotSettings() const noexcept;

    /** Reports the current Quality's latency to the host when it differs from the one reported last. */
    void updateLatency();

    /** The current Quality's latency in milliseconds at the prepared sample rate. */
    double getLatencyMs() const noexcept;

    //==============================================================================
    /** The ten host parameters, in the order the host lists them. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const char* id, const char* name,
                                                                            float defaultValue);
    /** "30%": rounded to the nearest whole number, halves to even. */
    static juce::String percentToText (float value, int maximumStringLength);
    /** "+12.3 dB", "\u221224.0 dB" (U+2212 minus), "0.0 dB" for magnitudes under 0.05. */
    static juce::String outputDbToText (float value, int maximumStringLength);

    //==============================================================================
    /** Clamps the curve and, if its used points differ from the stored ones, stores it and bumps the version.
        Message thread; may wait briefly while the audio thread hands the curve to the engine. */
    void setCurve (const ThinningCurve& newCurve);
    /** A consistent copy of the stored curve. Never called on the audio thread. */
    ThinningCurve getCurve() const;
    /** The 256-value display curve for the current Quality: the exact curve in HQ, the curve as the Live bell
        filters apply it in Live. Message thread only. */
    void getDisplayCurve (float* destination);

    //==============================================================================
    /** Where the theme preference is kept; the file lives in the user's application-data folder. */
    static juce::PropertiesFile::Options getSettingsFileOptions();
    /** The settings file: the application-data folder, then the maker's folder, then Pellora.settings. */
    static juce::File getSettingsFile();
    /** The stored theme, true for dark; light when the file or the key is missing. */
    static bool readDarkThemeSetting();
    /** Records the theme and, only when it actually changed, writes it to the settings file at once. */
    void setDarkTheme (bool dark);
    /** The theme preference, true for dark. Any thread. */
    bool isDarkTheme() const noexcept { return darkTheme.load(); }

    /** Bumped by every stored curve change, so the editor can tell when to read the curve again. Any thread. */
    int getCurveVersion() const noexcept { return curveVersion.load(); }

    /** The editor's window scale, kept with the plug-in's state. Any thread. */
    float getEditorScale() const noexcept { return editorScale.load(); }
    void setEditorScale (float scale) noexcept { editorScale.store (scale); }

    /** The sound path, for reading its state between blocks (Restore's estimate, for one); the audio thread
        owns it while it runs. */
    const ThinningEngine& getEngine() const noexcept { return engine; }

    //==============================================================================
    // The editor's way in: the parameters it attaches to and the analyser it draws. Both are units with their
    // own threading contracts.
    juce::AudioProcessorValueTreeState parameters;
    SpectrumAnalyser analyser;

private:
    friend struct PelloraProcessorTestAccess;

    ThinningEngine engine;
    juce::AudioBuffer<double> workBuffer;
    int numChannels = 2;
    std::atomic<double> sampleRate {
        48000.0
    }; ///< written by prepareToPlay, read by the editor's latency text
    static_assert (std::atomic<double>::is_always_lock_free, "the editor reads the rate without waiting");

    std::atomic<float>* amountValue = nullptr;
    std::atomic<float>* shapeValue = nullptr;
    std::atomic<float>* restoreValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* autoGainValue = nullptr;
    std::atomic<float>* deltaValue = nullptr;
    std::atomic<float>* characterValue = nullptr;
    std::atomic<float>* qualityValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    juce::RangedAudioParameter* bypassParameter = nullptr;

    // Curve hand-over: the message thread stores under the lock and then bumps the version; the audio thread
    // compares versions without the lock and makes one try at the lock per block, so it never waits.
    juce::SpinLock curveLock;
    ThinningCurve curve;
    std::atomic<int> curveVersion { 0 };
    int appliedCurveVersion = -1;
    LiveThinner displayThinner; ///< serves only the editor's Live display curve; message thread only

    std::atomic<bool> darkTheme { false };
    std::atomic<float> editorScale { 1.0f };

    template <typename Sample> void processBuffer (juce::AudioBuffer<Sample>& buffer, bool bypassed) noexcept;

    void takeOverCurve() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelloraProcessor)
};
