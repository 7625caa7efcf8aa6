# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, which has std::thread and
# std::mutex). Used by scripts/build-windows.sh; the libraries that Debian does not package for MinGW (libpng,
# libjpeg-turbo, GoogleTest) are built by that script into PELLORA_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Try-compiles read this file again; they must see the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELLORA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${PELLORA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Both: JUCE's CMake package (and its code generator) live on the build machine, GoogleTest in the folder above.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT JUCE_DIR)
    file(GLOB _pellora_juce_dirs /usr/lib/*-linux-gnu/cmake/JUCE-7.*)
    if(_pellora_juce_dirs)
        list(GET _pellora_juce_dirs 0 _pellora_juce_dir)
        set(JUCE_DIR ${_pellora_juce_dir} CACHE PATH "Debian's JUCE CMake package")
    endif()
endif()

# The module and the programs need only Windows' own DLLs: a host's LoadLibrary fails for want of MinGW's
# runtime DLLs otherwise.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs are run under Wine.
if(EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
