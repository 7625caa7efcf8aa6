// The Windows module itself, read with the Windows API: its export and import directories, its version
// resource, icons and manifest, and the class identifier its factory gives.

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace
{
// Built once, during static initialisation, from the path fixed at build time. Slashes become
// backslashes for the wide-character Windows calls, and each char is widened to one wchar_t, which
// keeps ASCII characters unchanged.
const std::wstring modulePath = []
{
    std::string path = PELLORA_BUILT_BUNDLE; // on Windows, the module file itself
    std::replace (path.begin(), path.end(), '/', '\\');
    return std::wstring (path.begin(), path.end());
}();

/** The module as a host loads it. */
struct LoadedModule
{
    // The library is loaded as the handle is initialised, and the handle is null if loading fails.
    // Each test asserts that the handle is not null before it touches the headers.
    HMODULE handle = LoadLibraryW (modulePath.c_str());
    ~LoadedModule()
    {
        if (handle != nullptr)
            FreeLibrary (handle);
    }

    // A loaded DLL's HMODULE is its image base, so relative virtual addresses are offsets from
    // this pointer.
    const unsigned char* base() const { return reinterpret_cast<const unsigned char*> (handle); }

    // Follows e_lfanew from the DOS header to the NT headers, read with the 64-bit layout, and
    // returns one entry of the optional header's data directory, such as the export or import
    // entry.
    const IMAGE_DATA_DIRECTORY& directory (int index) const
    {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base());
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (base() + dos->e_lfanew);
        return nt->OptionalHeader.DataDirectory[index];
    }

    // Turns a relative virtual address into a pointer. This is valid for a module loaded with
    // LoadLibrary, because the loader maps each section at its virtual address.
    template <typename T> const T* at (DWORD rva) const { return reinterpret_cast<const T*> (base() + rva); }
};

// Folds each wide character with towlower, so the runtime-name search below finds names in any
// letter case.
std::wstring lower (std::wstring s)
{
    for (auto& c : s)
        c = (wchar_t) towlower (c);
    return s;
}

// Looks the string up in the block for language 0409 and code page 04E4, which is 1252, the same
// pair the VersionResource test requires in the translation table. A missing value becomes a
// readable text, so EXPECT_EQ shows a mismatch and never dereferences null.
std::wstring versionString (const std::vector<unsigned char>& info, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring (L"\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueW (info.data(), key.c_str(), &value, &length) || value == nullptr)
        return L"(missing)";
    return std::wstring (static_cast<const wchar_t*> (value));
}
} // namespace

TEST (WindowsModule, ExportsExactlyTheThreeEntryPoints)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << "LoadLibrary failed: " << GetLastError();

    const auto& entry = module.directory (IMAGE_DIRECTORY_ENTRY_EXPORT);
    // A zero address means the module has no export directory at all.
    ASSERT_NE (entry.VirtualAddress, 0u);
    const auto* exports = module.at<IMAGE_EXPORT_DIRECTORY> (entry.VirtualAddress);

    // Name is the DLL name recorded at link time, which can differ from the file's name on disk.
    EXPECT_STREQ (module.at<char> (exports->Name), "Pellora.vst3");
    EXPECT_EQ (exports->NumberOfFunctions, 3u); // no entry reachable by ordinal alone

    std::vector<std::string> names;
    // AddressOfNames is the address of an array of addresses, each pointing to a NUL-terminated
    // name. The PE format keeps these names in lexical order, which is why the expected list is
    // sorted and not in the order of the check below.
    const auto* nameTable = module.at<DWORD> (exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back (module.at<char> (nameTable[i]));
    EXPECT_EQ (names, (std::vector<std::string> { "ExitDll", "GetPluginFactory", "InitDll" }));

    // The loader must also resolve each of these names.
    for (const char* name : { "GetPluginFactory", "InitDll", "ExitDll" })
        EXPECT_NE (GetProcAddress (module.handle, name), nullptr) << name;
}

TEST (WindowsModule, ImportsOnlyWindowsOwnLibraries)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << "LoadLibrary failed: " << GetLastError();

    wchar_t system[MAX_PATH] {};
    // GetSystemDirectoryW returns 0 when it fails.
    ASSERT_GT (GetSystemDirectoryW (system, MAX_PATH), 0u);

    const auto& entry = module.directory (IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE (entry.VirtualAddress, 0u);
    int count = 0;
    // The descriptor array ends with an all-zero entry, and the loop stops at the first descriptor
    // whose Name is 0.
    for (const auto* d = module.at<IMAGE_IMPORT_DESCRIPTOR> (entry.VirtualAddress); d->Name != 0;
         ++d, ++count)
    {
        const std::string name = module.at<char> (d->Name);
        const std::wstring wide (name.begin(), name.end());
        SCOPED_TRACE (name);

        // No MinGW runtime (libstdc++, libgcc, winpthread): every import is a library of the system itself.
        for (const wchar_t* runtime : { L"libstdc++", L"libgcc", L"libwinpthread", L"mingw" })
            EXPECT_EQ (lower (wide).find (runtime), std::wstring::npos);
        // Each imported DLL must exist as a file in the system directory.
        const std::wstring inSystem = std::wstring (system) + L"\\" + wide;
        EXPECT_NE (GetFileAttributesW (inSystem.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // Requires at least one import, so an empty import table cannot pass the checks in the loop.
    EXPECT_GT (count, 0);
}

TEST (WindowsModule, VersionResource)
{
    // A size of 0 means the file has no version resource.
    const DWORD size = GetFileVersionInfoSizeW (modulePath.c_str(), nullptr);
    ASSERT_GT (size, 0u);
    std::vector<unsigned char> info (size);
    ASSERT_TRUE (GetFileVersionInfoW (modulePath.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query "\\" returns the fixed-size block.
    ASSERT_TRUE (VerQueryValueW (info.data(), L"\\", reinterpret_cast<void**> (&fixed), &length));
    ASSERT_NE (fixed, nullptr);
    // 0xFEEF04BD is the signature Windows defines for VS_FIXEDFILEINFO.
    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts, with the higher part in the high word.
    EXPECT_EQ (fixed->dwFileVersionMS, 0x00000009u); // 0.9
    EXPECT_EQ (fixed->dwFileVersionLS, 0x00010000u); // .1.0
    EXPECT_EQ (fixed->dwProductVersionMS, 0x00000009u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0x00010000u);
    EXPECT_EQ (fixed->dwFileType, (DWORD) VFT_DLL);

    WORD* translation = nullptr;
    ASSERT_TRUE (VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**> (&translation), &length));
    // Each translation entry is two WORDs, a language and a code page, so 4 bytes means one pair.
    ASSERT_EQ (length, 4u);             // exactly one language
    EXPECT_EQ (translation[0], 0x0409); // US English
    EXPECT_EQ (translation[1], 1252);

    EXPECT_EQ (versionString (info, L"CompanyName"), L"Halvard Quine");
    EXPECT_EQ (versionString (info, L"FileDescription"), L"Pellora");
    EXPECT_EQ (versionString (info, L"FileVersion"), L"0.9.1");
    EXPECT_EQ (versionString (info, L"ProductName"), L"Pellora");
    EXPECT_EQ (versionString (info, L"ProductVersion"), L"0.9.1");
}

TEST (WindowsModule, TwoIconGroupsAndAManifest)
{
    // As a data file, the module's resources are mapped without running its entry point or
    // resolving its imports.
    const HMODULE data = LoadLibraryExW (modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE (data, nullptr);

    int groups = 0;
    // The callback adds one for each icon group through the LONG_PTR argument, which carries the
    // address of groups.
    EnumResourceNamesW (
        data, MAKEINTRESOURCEW (14) /* RT_GROUP_ICON */,
        [] (HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL
        {
            ++*reinterpret_cast<int*> (count);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR> (&groups));
    EXPECT_EQ (groups, 2);

    // A DLL's own manifest: type RT_MANIFEST, ISOLATIONAWARE_MANIFEST_RESOURCE_ID.
    const HRSRC manifest = FindResourceW (data, MAKEINTRESOURCEW (2), MAKEINTRESOURCEW (24));
    ASSERT_NE (manifest, nullptr);
    // Resource data is not NUL-terminated, so the string is built with SizeofResource's length.
    const auto* text = static_cast<const char*> (LockResource (LoadResource (data, manifest)));
    ASSERT_NE (text, nullptr);
    const std::string content (text, SizeofResource (data, manifest));
    EXPECT_NE (content.find ("<assembly"), std::string::npos);

    // Releases the data-file mapping taken by LoadLibraryExW.
    FreeLibrary (data);
}

// The module's factory gives the audio module's class identifier in the SDK's COM-compatible byte order.
TEST (WindowsModule, FactoryClassIdentifierInComByteOrder)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr);

    using InitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory* (*) ();
    auto init =
        reinterpret_cast<InitFunction> (reinterpret_cast<void*> (GetProcAddress (module.handle, "InitDll")));
    auto exit =
        reinterpret_cast<InitFunction> (reinterpret_cast<void*> (GetProcAddress (module.handle, "ExitDll")));
    auto getFactory = reinterpret_cast<FactoryFunction> (
        reinterpret_cast<void*> (GetProcAddress (module.handle, "GetPluginFactory")));
    ASSERT_TRUE (init != nullptr && exit != nullptr && getFactory != nullptr);
    // InitDll must succeed before GetPluginFactory is called; ExitDll comes last, after the
    // factory is released.
    ASSERT_TRUE (init());

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    // Class 0 is the one checked below as the audio module.
    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::PClassInfo audio {};
    ASSERT_EQ (factory->getClassInfo (0, &audio), Steinberg::kResultOk);
    const std::array<unsigned char, 16> expected { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA,
                                                   0x48, 0x71, 0x76, 0x6E, 0x50, 0x6C, 0x72, 0x31 };
    // Copying the identifier into a std::array lets a failure print all 16 bytes beside the
    // expected ones.
    std::array<unsigned char, 16> cid {};
    std::memcpy (cid.data(), audio.cid, 16);
    EXPECT_EQ (cid, expected);
    EXPECT_STREQ (audio.category, "Audio Module Class");
    EXPECT_STREQ (audio.name, "Pellora");

    // The factory reference is released before ExitDll.
    factory->release();
    EXPECT_TRUE (exit());
}
