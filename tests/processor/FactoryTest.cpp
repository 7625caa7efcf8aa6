// The module's plug-in factory read straight from the built library with the VST3 SDK's own interfaces,
// without JUCE in between.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include <dlfcn.h>

using namespace Steinberg;

namespace
{
// Loads the built plug-in library with dlopen, enters it through ModuleEntry and reads its factory
// with the VST3 SDK interfaces, and each test checks part of what that factory reports. The
// Factory fixture's SetUp opens the library, calls ModuleEntry and then GetPluginFactory; TearDown
// undoes these steps in reverse order. The tests check the vendor record, the two class records
// through three info interfaces, the exact bytes of the audio class identifier, and that the audio
// component can be created and reports its buses.
const std::string bundle = PELLORA_BUILT_BUNDLE;
// dlopen in SetUp opens only this path inside the bundle, and the fixture stops if it is missing.
const std::string library = bundle + "/Contents/x86_64-linux/Pellora.so";

using ByteId = std::array<unsigned char, 16>;

/** The bytes of a class identifier made of four 32-bit words, in the order the SDK stores them on this platform. */
ByteId idBytes (uint32 w1, uint32 w2, uint32 w3, uint32 w4)
{
    ByteId b {};
    // Writes word w into b[at..at+3], lowest byte first when littleEndian is true and highest byte
    // first otherwise; 0xABCDEF01 gives 01 EF CD AB or AB CD EF 01.
    auto put = [&b] (int at, uint32 w, bool littleEndian)
    {
        for (int k = 0; k < 4; ++k)
            b[(size_t) (at + k)] = (unsigned char) (w >> (littleEndian ? 8 * k : 24 - 8 * k));
    };
#if COM_COMPATIBLE
    // COM order: first word little-endian, the second as two little-endian halves, the rest big-endian.
    put (0, w1, true);
    // For w2 = 0x9182FAEB this yields 82 91 EB FA, the bytes TheAudioModuleIdentifierBytes expects
    // in COM order.
    b[4] = (unsigned char) (w2 >> 16);
    b[5] = (unsigned char) (w2 >> 24);
    b[6] = (unsigned char) w2;
    b[7] = (unsigned char) (w2 >> 8);
#else
    put (0, w1, false);
    put (4, w2, false);
#endif
    put (8, w3, false);
    put (12, w4, false);
    return b;
}

// Copying the TUID into a std::array lets EXPECT_EQ compare the 16 bytes by value and print them
// on failure.
ByteId bytesOf (const TUID cid)
{
    ByteId b {};
    std::memcpy (b.data(), cid, 16);
    return b;
}

// The result reads up to the first zero unit, so the field must be zero-terminated within its
// buffer.
std::u16string utf16 (const char16* s)
{
    return std::u16string (reinterpret_cast<const char16_t*> (s));
}

class Factory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW makes unresolved symbols fail here, not partway through a test; RTLD_LOCAL
        // keeps the library's symbols out of the global lookup scope.
        handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();

        // Linux modules are entered before their factory is asked for and left after.
        moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (moduleExit, nullptr);
        ASSERT_TRUE (moduleEntry (handle));

        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    // Each step is guarded because a failed ASSERT in SetUp stops it early and leaves the later
    // members null.
    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();
        if (moduleExit != nullptr)
            moduleExit();
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    bool (*moduleEntry) (void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* factory = nullptr;
};
} // namespace

TEST_F (Factory, FactoryInformation)
{
    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Halvard Quine");
    EXPECT_STREQ (info.url, PELLORA_VENDOR_URL);
    EXPECT_STREQ (info.email, "");
    // Equality requires kUnicode to be the only bit set, and the next line pins that flag's
    // numeric value.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (info.flags, 16);
}

TEST_F (Factory, TwoClassesInOrderWithTheirRecords)
{
    ASSERT_EQ (factory->countClasses(), 2);

    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, (void**) &factory2), kResultOk);
    ASSERT_EQ (factory->queryInterface (IPluginFactory3::iid, (void**) &factory3), kResultOk);

    struct Expected
    {
        const char* category;
        ByteId cid;
    };
    // The order must match the factory's class indices, effect at 0 and controller at 1; the two
    // identifiers differ only in their second word.
    const Expected expected[] = {
        { kVstAudioEffectClass, idBytes (0xABCDEF01, 0x9182FAEB, 0x4871766E, 0x506C7231) },
        { kVstComponentControllerClass, idBytes (0xABCDEF01, 0x1234ABCD, 0x4871766E, 0x506C7231) },
    };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (expected[i].category);

        PClassInfo basic;
        ASSERT_EQ (factory->getClassInfo (i, &basic), kResultOk);
        EXPECT_EQ (bytesOf (basic.cid), expected[i].cid);
        // The raw 0x7FFFFFFF here and kManyInstances below are both checked against the same
        // field.
        EXPECT_EQ (basic.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (basic.category, expected[i].category);
        EXPECT_STREQ (basic.name, "Pellora");

        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_EQ (bytesOf (info.cid), expected[i].cid);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.name, "Pellora");
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, "Fx|Filter|Dynamics");
        EXPECT_STREQ (info.vendor, "Halvard Quine");
        EXPECT_STREQ (info.version, "0.9.1");
        // The SDK version text is that of the SDK headers the module was built with (Debian's are 3.7.x).
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        // rfind with position 0 returns 0 only when the text begins with "VST 3.".
        EXPECT_EQ (std::string (info.sdkVersion).rfind ("VST 3.", 0), 0u);

        PClassInfoW wide;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (bytesOf (wide.cid), expected[i].cid);
        EXPECT_EQ (wide.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (wide.category, expected[i].category);
        EXPECT_EQ (utf16 (wide.name), u"Pellora");
        EXPECT_EQ (wide.classFlags, 0u);
        EXPECT_STREQ (wide.subCategories, "Fx|Filter|Dynamics");
        EXPECT_EQ (utf16 (wide.vendor), u"Halvard Quine");
        EXPECT_EQ (utf16 (wide.version), u"0.9.1");
        // The expected value widens each ASCII byte of the SDK version string to one UTF-16 unit.
        EXPECT_EQ (utf16 (wide.sdkVersion),
                   std::u16string (kVstVersionString, kVstVersionString + std::strlen (kVstVersionString)));
    }

    PClassInfo none;
    // Index 2 is one past the last class, so the factory must reject it.
    EXPECT_NE (factory->getClassInfo (2, &none), kResultOk);

    factory3->release();
    factory2->release();
}

TEST_F (Factory, TheAudioModuleIdentifierBytes)
{
    PClassInfo info;
    ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);
#if COM_COMPATIBLE
    // These literal bytes check idBytes itself, since the other test builds its expected
    // identifiers with that helper.
    const ByteId expected { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA,
                            0x48, 0x71, 0x76, 0x6E, 0x50, 0x6C, 0x72, 0x31 };
#else
    // Outside Windows the SDK keeps the four words in plain big-endian order.
    const ByteId expected { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                            0x48, 0x71, 0x76, 0x6E, 0x50, 0x6C, 0x72, 0x31 };
#endif
    EXPECT_EQ (bytesOf (info.cid), expected);
}

TEST_F (Factory, CreatesItsAudioModule)
{
    PClassInfo info;
    ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);

    Vst::IComponent* component = nullptr;
    // Class 0 is the audio effect, so the identifier it reports is used to create an IComponent.
    ASSERT_EQ (factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component), kResultOk);
    ASSERT_NE (component, nullptr);
    // No host context is passed, so initialization must succeed without one.
    EXPECT_EQ (component->initialize (nullptr), kResultOk);
    EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kOutput), 0);
    // terminate pairs with initialize and comes before the last release.
    component->terminate();
    component->release();
}
