/*
 * Tests how PelloraProcessor saves its state into the framework's binary XML wrapper and restores
 * it. Helpers save a processor's blob, restore one, build blobs from XML or raw text, and read
 * little-endian words from a blob. Configured moves the saved settings away from their defaults,
 * and Observed snapshots what a restore could change, so a rejected blob can be shown to leave all
 * of it equal. The tests cover the blob layout, the document's attributes and child order, round
 * trips, rejected blobs, lenient parsing of curve points and attributes, parameter defaults,
 * latency notices and carried foreign content.
 */
#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cstring>

using ProcessorAccess = PelloraProcessorTestAccess;

using pelr::test::LatencyNoticeCounter;
using pelr::test::setPlain;

namespace
{
// Returns the blob by value so that two saves can be compared byte for byte with MemoryBlock
// equality.
juce::MemoryBlock saveState (PelloraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (PelloraProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Wraps a hand-written document with the same framework call used for saved state, so tests can
// feed the processor documents it never wrote.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    jassert (xml != nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** The wrapper around any text, parseable or not. */
juce::MemoryBlock rawBlob (const char* text)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    // The layout matches what the first test checks: magic word, text length, the text and one
    // zero byte, so "not xml at all" (14 bytes) gives a 23-byte blob.
    out.writeInt (0x21324356);
    out.writeInt ((int) std::strlen (text));
    out.write (text, std::strlen (text));
    out.writeByte (0);
    return b;
}

std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

// memcpy avoids an unaligned read, and swapIfBigEndian turns the stored little-endian word into
// host order, so the checks hold on either byte order.
juce::uint32 wordAt (const juce::MemoryBlock& b, size_t offset)
{
    juce::uint32 w;
    std::memcpy (&w, static_cast<const char*> (b.getData()) + offset, 4);
    return juce::ByteOrder::swapIfBigEndian (w);
}

// Fills the points in the given order and counts them in numPoints; the remaining slots keep their
// default values.
ThinningCurve curveOf (std::initializer_list<CurvePoint> pts)
{
    ThinningCurve c;
    for (const auto& p : pts)
        c.points[(size_t) c.numPoints++] = p;
    return c;
}

float raw (PelloraProcessor& p, const char* id)
{
    // Reads the plain value the tree keeps, so expectations are in plain units such as 61 or -7.25
    // rather than normalised 0..1.
    return p.parameters.getRawParameterValue (id)->load();
}

/** Everything a restore could change, to show that a rejected blob changed nothing. */
struct Observed
{
    juce::MemoryBlock state;
    int curveVersion;
    bool dark;
    float scale;
    int latency;

    explicit Observed (PelloraProcessor& p)
        : state (saveState (p)), curveVersion (p.getCurveVersion()), dark (p.isDarkTheme()),
          scale (p.getEditorScale()), latency (p.getLatencySamples())
    {
    }

    // Scale is compared exactly, because a rejected restore must leave the stored float untouched.
    bool operator== (const Observed& o) const
    {
        return state == o.state && curveVersion == o.curveVersion && dark == o.dark && scale == o.scale &&
               latency == o.latency;
    }
};

/** A processor with everything moved away from its defaults. */
struct Configured
{
    PelloraProcessor p;

    Configured()
    {
        // Preparing at 48 kHz makes the processor report its HQ latency of 4096 samples, which the
        // latency test relies on.
        p.prepareToPlay (48000.0, 256);
        setPlain (p.parameters, "amount", 61.0f);
        setPlain (p.parameters, "output", -7.25f);
        setPlain (p.parameters, "character", 1.0f);
        p.setCurve (curveOf ({ { 150.0, 0.5, 1.25 }, { 3000.0, 1.75, 2.5 } }));
        // The theme is set by writing the private field through the test access struct.
        ProcessorAccess::darkTheme (p) = true;
        p.setEditorScale (1.5f);
    }
};
} // namespace

TEST (ProcessorState, BlobIsTheFrameworkXmlWrapperOnOneLine)
{
    Configured c;
    const auto blob = saveState (c.p);
    ASSERT_GT (blob.getSize(), 9u);

    EXPECT_EQ (wordAt (blob, 0), 0x21324356u); // "VC2!"
    // The length word counts only the text: the total minus 4 magic bytes, 4 length bytes and 1
    // terminating zero.
    EXPECT_EQ (wordAt (blob, 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (blob.getData()) + 8),
                             blob.getSize() - 9);
    // The XML declaration and the root element sit on one line, joined by a single space.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Pellora "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
}

TEST (ProcessorState, DocumentHoldsParametersCurveThemeScaleAndVersion)
{
    Configured c;
    const auto xml = documentOf (saveState (c.p));
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "Pellora");
    EXPECT_EQ (xml->getStringAttribute ("theme"), "dark");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("editorScale"), 1.5);
    EXPECT_EQ (xml->getStringAttribute ("version"), "0.9.1");

    int params = 0;
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ++params;
        if (e->getStringAttribute ("id") == "amount")
        {
            EXPECT_DOUBLE_EQ (e->getDoubleAttribute ("value"), 61.0);
        }
    }
    // All ten parameters are written, including those still at their defaults.
    EXPECT_EQ (params, 10);

    // The curve element is expected to be the last child, after the parameters.
    auto* curve = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_EQ (curve->getTagName(), "CURVE");
    ASSERT_EQ (curve->getNumChildElements(), 2);
    auto* second = curve->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "POINT");
    EXPECT_DOUBLE_EQ (second->getDoubleAttribute ("freq"), 3000.0);
    EXPECT_DOUBLE_EQ (second->getDoubleAttribute ("amount"), 1.75);
    EXPECT_DOUBLE_EQ (second->getDoubleAttribute ("width"), 2.5);
    // Point attributes are written in the order freq, amount, width.
    EXPECT_EQ (second->getAttributeName (0), "freq");
    EXPECT_EQ (second->getAttributeName (2), "width");
}

TEST (ProcessorState, FreshSaveWritesThemeScaleAndVersionInThatOrder)
{
    PelloraProcessor p;
    const auto xml = documentOf (saveState (p));
    ASSERT_NE (xml, nullptr);

    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "theme");
    EXPECT_EQ (xml->getAttributeName (1), "editorScale");
    EXPECT_EQ (xml->getAttributeName (2), "version");
    EXPECT_EQ (xml->getAttributeValue (0), "light");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("editorScale"), 1.0);

    // The ten parameters first, then the curve.
    ASSERT_EQ (xml->getNumChildElements(), 11);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), "PARAM") << i;
    EXPECT_EQ (xml->getChildElement (10)->getTagName(), "CURVE");
}

TEST (ProcessorState, EmptyCurveIsAnEmptyElementAndRepeatedSavesKeepOne)
{
    PelloraProcessor p;
    // Restoring its own save twice must not add a second CURVE element; the one empty CURVE stays
    // last.
    restore (p, saveState (p));
    restore (p, saveState (p));
    const auto xml = documentOf (saveState (p));
    ASSERT_NE (xml, nullptr);

    int curves = 0;
    for (auto* e : xml->getChildWithTagNameIterator ("CURVE"))
    {
        ++curves;
        EXPECT_EQ (e->getNumChildElements(), 0);
    }
    EXPECT_EQ (curves, 1);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "CURVE");
    EXPECT_EQ (xml->getStringAttribute ("theme"), "light");
}

TEST (ProcessorState, RoundTripIntoAFreshInstance)
{
    Configured c;
    const auto blob = saveState (c.p);

    PelloraProcessor q;
    restore (q, blob);
    EXPECT_EQ (raw (q, "amount"), 61.0f);
    EXPECT_EQ (raw (q, "output"), -7.25f);
    EXPECT_EQ (raw (q, "character"), 1.0f);
    // Mix was never changed, so its default of 100 carries through the round trip.
    EXPECT_EQ (raw (q, "mix"), 100.0f);
    EXPECT_TRUE (q.getCurve().sameAs (c.p.getCurve()));
    EXPECT_TRUE (q.isDarkTheme());
    EXPECT_EQ (q.getEditorScale(), 1.5f);
    // Saving the restored instance gives the identical bytes, so nothing is lost or reordered on
    // the way.
    EXPECT_EQ (saveState (q), blob);
}

TEST (ProcessorState, RejectedBlobsChangeNothing)
{
    Configured c;
    const auto good = saveState (c.p);

    // Overwrites only the length word, stored little-endian, leaving the magic word and text as
    // saved.
    auto withLength = [&] (juce::int32 length)
    {
        auto b = good;
        const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        std::memcpy (static_cast<char*> (b.getData()) + 4, &le, 4);
        return b;
    };
    auto withByte = [&] (size_t at, char value)
    {
        auto b = good;
        static_cast<char*> (b.getData())[at] = value;
        return b;
    };

    // Each case is malformed in one respect; "root with prefix" shows that the root name must
    // match as a whole, not just begin with the expected name.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "length zero", withLength (0) },
        { "length negative", withLength (-5) },
        { "wrong magic", withByte (0, 'X') },
        { "not xml", rawBlob ("not xml at all") },
        { "other root", blobOf ("<Plugin theme=\"light\" editorScale=\"0.8\"><CURVE/></Plugin>") },
        { "root with prefix", blobOf ("<PelloraX theme=\"light\"/>") },
    };

    for (const auto& [what, blob] : cases)
    {
        // A snapshot is taken per case, so each case is compared against the state just before it.
        const Observed before (c.p);
        c.p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_TRUE (Observed (c.p) == before) << what;
    }
}

TEST (ProcessorState, LengthLargerThanTheBlobCutsTheTextAtTheEnd)
{
    PelloraProcessor p;
    auto blob = blobOf ("<Pellora theme=\"dark\"/>");
    // The length word claims 100000 bytes while the blob holds far fewer; the restore still reads
    // the text up to the blob's end and applies the theme.
    const auto big = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 100000);
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &big, 4);

    restore (p, blob);
    EXPECT_TRUE (p.isDarkTheme());
}

TEST (ProcessorState, RootTagIsComparedWithoutCase)
{
    PelloraProcessor p;
    // The root tag matches without case, unlike the theme value, where "Dark" is not taken as
    // dark.
    restore (p, blobOf ("<PELLORA theme=\"dark\"/>"));
    EXPECT_TRUE (p.isDarkTheme());
    restore (p, blobOf ("<pellora theme=\"light\"/>"));
    EXPECT_FALSE (p.isDarkTheme());
}

TEST (ProcessorState, CurveTakesTheFirstSixChildrenWhateverTheirTags)
{
    PelloraProcessor p;
    // Traced: the first six children are used whatever their tag; a missing width becomes 1; freq
    // 5, amount 7 and width 99 clamp to 20, 2 and 4; an empty POINT gets 1000, 1, 1; amount "abc"
    // reads as 0; the seventh and eighth points and the second CURVE are ignored.
    restore (p, blobOf ("<Pellora><CURVE>"
                        "<POINT freq=\"100\" amount=\"0.1\" width=\"0.5\"/>"
                        "<POINT freq=\"200\" amount=\"0.2\"/>"
                        "<DOT freq=\"300\" amount=\"0.3\" width=\"1.5\"/>"
                        "<POINT freq=\"5\" amount=\"7\" width=\"99\"/>"
                        "<POINT/>"
                        "<POINT freq=\"600\" amount=\"abc\" width=\"2\"/>"
                        "<POINT freq=\"700\" amount=\"0.7\" width=\"1\"/>"
                        "<POINT freq=\"800\" amount=\"0.8\" width=\"1\"/>"
                        "</CURVE><CURVE><POINT freq=\"900\"/></CURVE></Pellora>"));

    const auto c = p.getCurve();
    ASSERT_EQ (c.numPoints, 6);
    const double expected[6][3] = { { 100, 0.1, 0.5 }, { 200, 0.2, 1 }, { 300, 0.3, 1.5 },
                                    { 20, 2, 4 },      { 1000, 1, 1 },  { 600, 0, 2 } };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (c.points[(size_t) i].freq, expected[i][0]) << i;
        EXPECT_EQ (c.points[(size_t) i].amount, expected[i][1]) << i;
        EXPECT_EQ (c.points[(size_t) i].width, expected[i][2]) << i;
    }
}

TEST (ProcessorState, MissingCurveEmptiesIt)
{
    Configured c;
    ASSERT_EQ (c.p.getCurve().numPoints, 2);
    // A document without a CURVE element clears the curve instead of keeping the old one.
    restore (c.p, blobOf ("<Pellora/>"));
    EXPECT_EQ (c.p.getCurve().numPoints, 0);
}

TEST (ProcessorState, ThemeAndScaleOnlyWhenPresent)
{
    struct Case
    {
        const char* attributes;
        bool dark;
        float scale;
    };
    // Start from dark at 1.5 each time.
    const Case cases[] = {
        { "", true, 1.5f },
        { "theme=\"Dark\"", false, 1.5f },
        { "theme=\"light\"", false, 1.5f },
        { "theme=\"dark\"", true, 1.5f },
        { "editorScale=\"3\"", true, 2.0f },
        { "editorScale=\"0.5\"", true, 0.75f },
        { "editorScale=\"1.25\"", true, 1.25f },
        { "editorScale=\"-1e300\"", true, 0.75f },
        { "editorScale=\"1e300\"", true, 2.0f },
        { "editorScale=\"wide\"", true, 0.75f },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so no case sees state left by another.
        PelloraProcessor p;
        ProcessorAccess::darkTheme (p) = true;
        p.setEditorScale (1.5f);
        restore (p, blobOf (juce::String ("<Pellora ") + c.attributes + "/>"));
        EXPECT_EQ (p.isDarkTheme(), c.dark) << c.attributes;
        EXPECT_EQ (p.getEditorScale(), c.scale) << c.attributes;
    }
}

TEST (ProcessorState, MissingParametersTakeTheirDefaults)
{
    Configured c;
    // Parameters absent from the document return to their defaults: amount 30, output 0 and
    // character 0.
    restore (c.p, blobOf ("<Pellora><PARAM id=\"mix\" value=\"40\"/></Pellora>"));
    EXPECT_EQ (raw (c.p, "mix"), 40.0f);
    EXPECT_EQ (raw (c.p, "amount"), 30.0f);
    EXPECT_EQ (raw (c.p, "output"), 0.0f);
    EXPECT_EQ (raw (c.p, "character"), 0.0f);
}

TEST (ProcessorState, RestoredQualityReportsItsLatencyOnce)
{
    Configured c; // prepared at 48 kHz in HQ
    ASSERT_EQ (c.p.getLatencySamples(), 4096);
    // Quality 0 selects Live, dropping the latency from 4096 to 0.
    const auto live = blobOf ("<Pellora><PARAM id=\"quality\" value=\"0\"/></Pellora>");

    LatencyNoticeCounter counter;
    c.p.addListener (&counter);
    restore (c.p, live);
    EXPECT_EQ (c.p.getLatencySamples(), 0);
    EXPECT_EQ (counter.notices, 1);
    // Restoring the same quality again changes no latency, so no second notice is sent.
    restore (c.p, live);
    EXPECT_EQ (counter.notices, 1);
    // The listener is removed before the counter goes out of scope.
    c.p.removeListener (&counter);
}

TEST (ProcessorState, ExtraContentIsCarriedAndOwnPropertiesOverwritten)
{
    PelloraProcessor p;
    // Unknown attributes and children survive a restore and the next save, while version is
    // rewritten and theme reflects the current state.
    restore (p, blobOf ("<Pellora extra=\"kept\" version=\"0.1\" theme=\"dark\"><NOTE text=\"hi\"/>"
                        "<CURVE><POINT freq=\"500\"/></CURVE></Pellora>"));
    ProcessorAccess::darkTheme (p) = false;
    const auto xml = documentOf (saveState (p));
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getStringAttribute ("extra"), "kept");
    EXPECT_EQ (xml->getStringAttribute ("version"), "0.9.1");
    EXPECT_EQ (xml->getStringAttribute ("theme"), "light");
    // The foreign attribute stays first, and the CURVE element is still written last.
    EXPECT_EQ (xml->getAttributeName (0), "extra");
    EXPECT_NE (xml->getChildByName ("NOTE"), nullptr);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "CURVE");
}

TEST (ProcessorState, RestoringNeverTouchesTheSettingsFile)
{
    const auto folder =
        pelr::test::temporaryHomeFolder().getChildFile (".config").getChildFile ("Halvard Quine");
    // Deleted first, so if the folder exists afterwards, only the restores can have created it.
    folder.deleteRecursively();

    PelloraProcessor p;
    restore (p, blobOf ("<Pellora theme=\"dark\"/>"));
    restore (p, blobOf ("<Pellora theme=\"light\"/>"));
    EXPECT_FALSE (folder.exists());
}
