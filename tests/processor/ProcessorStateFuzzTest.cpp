// Deterministic random-blob fuzzing of the state restore: never a crash, a blob that is not ours changes
// nothing, and whatever a blob of ours carries, the processor's values stay within their ranges.

#include "ProcessorTestSupport.h"
#include "processor/PelloraProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// All cases run in turn on one processor, so each restore starts from whatever the previous cases
// left.
constexpr int fuzzCases = 120000;

// Lays out a blob as a four-byte header value, the UTF-8 byte length of the text, the text itself,
// and then a zero byte. The length does not include that zero byte. The text starts at offset 8,
// which the mutations rely on.
juce::MemoryBlock wrap (const juce::String& text)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return b;
}

/** Texts that a number property might hold. */
juce::String numberText (juce::Random& r)
{
    // Spellings a number parser may mishandle: NaN and infinities, exponents that overflow or
    // underflow, empty and blank text, hex floats, and malformed signs, commas and exponents.
    static const char* const odd[] = { "nan",   "NaN",    "-nan",   "inf", "-inf", "Infinity",
                                       "1e309", "-1e309", "1e-320", "",    " ",    "abc",
                                       "0x1p3", "--1",    "1e",     "+",   "3,5",  "1.5e+2" };
    // The four kinds are equally likely. The third scales a value in [0, 1) by 2 to the power
    // -1050 to 1049, so results run from zero and subnormals up to overflow.
    switch (r.nextInt (4))
    {
        case 0:
            return odd[r.nextInt ((int) std::size (odd))];
        case 1:
            // Gives a value from -10000 up to 30000.
            return juce::String (r.nextDouble() * 40000.0 - 10000.0);
        case 2:
            return juce::String (std::ldexp (r.nextDouble(), r.nextInt (2100) - 1050));
        default:
            return juce::String (r.nextInt());
    }
}

// Builds a random document. It has one of the listed roots, optional theme and editorScale
// attributes, up to 11 PARAM elements and up to 2 CURVE elements. Each CURVE has up to 8 POINT or
// X children, and each of their attributes is left out one time in four. The chosen root is
// returned through rootTag so the caller can judge whether the blob is foreign.
juce::String randomDocument (juce::Random& r, juce::String& rootTag)
{
    // The uppercase ID and the empty ID match no parameter.
    static const char* const ids[] = { "amount", "shape",     "restore", "mix",    "output", "autoGain",
                                       "delta",  "character", "quality", "bypass", "AMOUNT", "" };
    static const char* const roots[] = { "Pellora", "PELLORA", "pellora", "Pellor", "PARAM", "CURVE" };

    // Three roots differ from the others only in case. The caller treats any root equal to the
    // name without regard to case as possibly ours.
    rootTag = roots[r.nextInt ((int) std::size (roots))];
    juce::String s = "<" + rootTag;
    if (r.nextBool())
        s << " theme=\"" << (r.nextBool() ? "dark" : numberText (r)) << "\"";
    if (r.nextBool())
        s << " editorScale=\"" << numberText (r) << "\"";
    s << ">";

    for (int i = r.nextInt (12); --i >= 0;)
        s << "<PARAM id=\"" << ids[r.nextInt ((int) std::size (ids))] << "\" value=\"" << numberText (r)
          << "\"/>";

    for (int c = r.nextInt (3); --c >= 0;)
    {
        s << "<CURVE>";
        for (int i = r.nextInt (9); --i >= 0;)
        {
            s << (r.nextBool() ? "<POINT" : "<X");
            if (r.nextInt (4) != 0)
                s << " freq=\"" << numberText (r) << "\"";
            if (r.nextInt (4) != 0)
                s << " amount=\"" << numberText (r) << "\"";
            if (r.nextInt (4) != 0)
                s << " width=\"" << numberText (r) << "\"";
            s << "/>";
        }
        s << "</CURVE>";
    }

    return s + "</" + rootTag + ">";
}

struct FuzzCase
{
    juce::MemoryBlock blob;
    // When false, the blob might still be accepted, so only the range check applies.
    bool knownForeign; ///< certainly not one of our blobs, so it must change nothing
};

bool hasMagic (const juce::MemoryBlock& b)
{
    // Reads the first four bytes as little-endian and compares them with the header value wrap
    // writes.
    return b.getSize() >= 4 && juce::ByteOrder::littleEndianInt (b.getData()) == 0x21324356u;
}

FuzzCase mutate (juce::MemoryBlock blob, bool foreignRoot, juce::Random& r)
{
    auto* bytes = static_cast<unsigned char*> (blob.getData());
    const auto size = blob.getSize();

    // Seven equally likely mutations. Only the cases that surely break the blob mark it foreign.
    // Flipped bits and random bytes may still leave a readable blob, so they never do.
    switch (r.nextInt (7))
    {
        case 0: // truncation
            blob.setSize ((size_t) r.nextInt ((int) size + 1));
            // A size of 8 or less leaves at most the header and no text.
            return { blob, foreignRoot || blob.getSize() <= 8 };
        case 1: // length field: 0, negative, too large, random
        {
            // The length choices are zero, negative values, four times the blob size, the largest
            // int32, and a random value.
            const juce::int32 lengths[] = { 0,
                                            -1,
                                            std::numeric_limits<juce::int32>::min(),
                                            (juce::int32) size * 4,
                                            std::numeric_limits<juce::int32>::max(),
                                            r.nextInt() };
            const auto length = lengths[r.nextInt (6)];
            // Overwrites bytes 4 to 7, the length field, in the same little-endian order writeInt
            // uses. A zero or negative length is foreign, but a length that is too large is not
            // marked foreign.
            const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
            std::memcpy (bytes + 4, &le, 4);
            return { blob, foreignRoot || length <= 0 };
        }
        case 2: // a few flipped bits anywhere
            for (int i = 1 + r.nextInt (4); --i >= 0;)
                bytes[r.nextInt ((int) size)] ^= (unsigned char) (1 << r.nextInt (8));
            return { blob, false };
        case 3: // random bytes, often invalid UTF-8, over a stretch of the text
            // Starts at offset 8 so the header stays intact, and overwrites 1 to 16 bytes without
            // going past the end.
            for (int i = 8 + r.nextInt ((int) size - 8), n = 1 + r.nextInt (16); n-- > 0 && i < (int) size;
                 ++i)
                bytes[i] = (unsigned char) r.nextInt (256);
            return { blob, false };
        case 4: // wrong magic
            // Flipping one bit in the header bytes means hasMagic can no longer match.
            bytes[r.nextInt (4)] ^= 0x20;
            return { blob, true };
        case 5: // pure noise
        {
            // Noise of 0 to 63 bytes is foreign unless it happens to be longer than 8 bytes and
            // start with the header value.
            juce::MemoryBlock noise ((size_t) r.nextInt (64));
            r.fillBitsRandomly (noise.getData(), noise.getSize());
            return { noise, noise.getSize() <= 8 || !hasMagic (noise) };
        }
        default: // unchanged
            // Unchanged blobs are foreign only when the root is not ours. The processor's own
            // saved state is passed with false.
            return { blob, foreignRoot };
    }
}

// Captures what a restore can change. Comparing curveVersion also catches a curve being reset to
// identical points.
struct Snapshot
{
    juce::MemoryBlock state;
    int curveVersion;
    bool dark;
    float scale;

    explicit Snapshot (PelloraProcessor& p)
        : curveVersion (p.getCurveVersion()), dark (p.isDarkTheme()), scale (p.getEditorScale())
    {
        p.getStateInformation (state);
    }

    bool operator== (const Snapshot& o) const
    {
        return state == o.state && curveVersion == o.curveVersion && dark == o.dark && scale == o.scale;
    }
};

/** What must hold after any restore. */
::testing::AssertionResult valuesWithinRanges (PelloraProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        // Every parameter's raw plain value must be finite and within its range. The check is
        // written so that NaN fails.
        const float v = p.parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        if (!(std::isfinite (v) && v >= range.start && v <= range.end))
            return ::testing::AssertionFailure() << ranged->paramID << " = " << v;
    }

    const auto c = p.getCurve();
    if (c.numPoints < 0 || c.numPoints > ThinningCurve::maxPoints)
        return ::testing::AssertionFailure() << "curve count " << c.numPoints;

    for (int i = 0; i < c.numPoints; ++i)
    {
        const auto& pt = c.points[(size_t) i];
        // Limits for a point: freq 20 to 20000, amount 0 to 2 and width 0.3 to 4. The negated form
        // rejects NaN in any field.
        if (!(pt.freq >= 20.0 && pt.freq <= 20000.0 && pt.amount >= 0.0 && pt.amount <= 2.0 &&
              pt.width >= 0.3 && pt.width <= 4.0))
            return ::testing::AssertionFailure()
                   << "curve point " << i << ": " << pt.freq << ", " << pt.amount << ", " << pt.width;
    }

    const float scale = p.getEditorScale();
    if (!(scale >= 0.75f && scale <= 2.0f))
        return ::testing::AssertionFailure() << "editor scale " << scale;

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (ProcessorStateFuzz, RandomBlobsNeverCrashAndForeignOnesChangeNothing)
{
    PelloraProcessor p;
    // Restores run against a prepared processor, as they would while a host is playing.
    p.prepareToPlay (48000.0, 256);

    juce::MemoryBlock valid;
    // The processor's own saved state, which is mutated in about one case in three.
    p.getStateInformation (valid);

    // A fixed seed gives the same sequence of cases on every run, so a failing case number can be
    // reproduced.
    juce::Random r (20240611);
    int foreign = 0;

    for (int n = 0; n < fuzzCases; ++n)
    {
        FuzzCase c;
        if (r.nextInt (3) == 0)
        {
            c = mutate (valid, false, r);
        }
        else
        {
            juce::String root;
            const auto text = randomDocument (r, root);
            // A generated document counts as foreign only when its root differs from the name
            // without regard to case, and only before mutation has its say.
            c = mutate (wrap (text), !root.equalsIgnoreCase ("Pellora"), r);
        }

        if (c.knownForeign)
        {
            ++foreign;
            const Snapshot before (p);
            p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
            // A foreign blob must leave state, curve version, theme and scale exactly as they
            // were.
            ASSERT_TRUE (Snapshot (p) == before) << "case " << n;
        }
        else
        {
            p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
            ASSERT_TRUE (valuesWithinRanges (p)) << "case " << n;
        }
    }

    // Guards that more than a tenth of the cases, 12000 here, exercise the no-change check.
    EXPECT_GT (foreign, fuzzCases / 10);
}

TEST (ProcessorStateFuzz, TextThatIsNotUtf8IsIgnored)
{
    // Each text asks for dark but contains bytes that are not valid UTF-8, so the whole document
    // must be ignored and the theme stays light.
    const char* const texts[] = {
        "<Pellora theme=\"dark\" x=\"\xff\xfe\"/>",
        "<Pellora theme=\"dark\" x=\"3.9e-1(J\x1e=\xbb\xa6\xe7\x81\xff{\xba\x15\xd6\xf6\x8d=\"/>",
        "<Pellora theme=\"dark\"/>\xe2",
        "<Pellora theme=\"dark\" x=\"\xf4\x90\x80\x80\"/>", // above U+10FFFF
    };

    for (const char* text : texts)
    {
        PelloraProcessor p;
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        // The header and trailing zero are written the same way wrap writes them, but here from
        // raw bytes, so invalid sequences reach the processor unchanged.
        out.writeInt ((int) std::strlen (text));
        out.write (text, std::strlen (text));
        out.writeByte (0);
        out.flush();

        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FALSE (p.isDarkTheme()) << text;
    }
}

TEST (ProcessorStateFuzz, TextEndsAtItsFirstZeroByte)
{
    PelloraProcessor p;
    // The literal holds an embedded zero followed by three 0xff bytes. sizeof - 1 drops only the
    // array's own terminator, so the length field covers the bytes after the zero, and no extra
    // zero is appended.
    const char text[] = "<Pellora theme=\"dark\"/>\0\xff\xff\xff";
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) sizeof (text) - 1);
    out.write (text, sizeof (text) - 1);
    out.flush();

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // Parsing stops at the first zero, so the invalid bytes after it are never read and the dark
    // theme applies.
    EXPECT_TRUE (p.isDarkTheme());
}

TEST (ProcessorStateFuzz, TenThousandPointsAndHugeNumbers)
{
    PelloraProcessor p;

    // Every value overflows its range, and the curve holds far more points than can be kept.
    std::string s = "<Pellora editorScale=\"1e308\"><PARAM id=\"amount\" value=\"1e38\"/>"
                    "<PARAM id=\"output\" value=\"-1e300\"/><CURVE>";
    for (int i = 0; i < 10000; ++i)
        s += std::string ("<POINT freq=\"") + (i % 2 == 0 ? "1e300" : "-1e300") +
             "\" amount=\"1e300\" width=\"-1e300\"/>";
    s += "</CURVE></Pellora>";

    const auto blob = wrap (juce::String (s));
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto c = p.getCurve();
    // Only the first 6 points are kept. Point 0 has freq 1e300, clamped to 20000, and point 1 has
    // -1e300, clamped to 20. Amount is clamped to 2 and width to 0.3.
    ASSERT_EQ (c.numPoints, 6);
    EXPECT_EQ (c.points[0].freq, 20000.0);
    EXPECT_EQ (c.points[1].freq, 20.0);
    EXPECT_EQ (c.points[0].amount, 2.0);
    EXPECT_EQ (c.points[0].width, 0.3);
    // Each out-of-range value is clamped to the nearest end of its range: editor scale to 2,
    // amount to 100 and output to -24.
    EXPECT_EQ (p.getEditorScale(), 2.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("amount")->load(), 100.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("output")->load(), -24.0f);
}
