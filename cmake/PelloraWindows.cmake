# Windows builds (cross-built with MinGW-w64, see x86_64-w64-mingw32.cmake): the image libraries that the
# framework's graphics module includes, and the module's version resource, icons and manifest, which the
# framework's CMake does not add to a plug-in; and the path the host tests load. Included from
# processor/CMakeLists.txt after the plug-in target.

enable_language(RC)

# Debian's JUCE leaves out its bundled zlib, libpng and libjpeg; the Windows build uses static builds of them
# (PELLORA_WINDOWS_DEPS, made by scripts/build-windows.sh; zlib from Debian's MinGW package). Every target
# that compiles the graphics module links them.
set(PELLORA_WINDOWS_DEPS "" CACHE PATH "Prefix holding libpng and libjpeg-turbo built for Windows")
add_library(pellora_windows_image_libraries INTERFACE)
target_include_directories(pellora_windows_image_libraries SYSTEM INTERFACE ${PELLORA_WINDOWS_DEPS}/include)
target_link_libraries(pellora_windows_image_libraries INTERFACE
    ${PELLORA_WINDOWS_DEPS}/lib/libpng16.a
    ${PELLORA_WINDOWS_DEPS}/lib/libjpeg.a
    z)
target_link_libraries(juce_graphics INTERFACE pellora_windows_image_libraries)

# The version resource takes the plug-in's own name, vendor and version.
get_target_property(PELLORA_RC_PRODUCT Pellora JUCE_PRODUCT_NAME)
get_target_property(PELLORA_RC_COMPANY Pellora JUCE_COMPANY_NAME)
get_target_property(PELLORA_RC_VERSION Pellora JUCE_VERSION)
string(REPLACE "." ";" _pellora_version_parts "${PELLORA_RC_VERSION}")
list(APPEND _pellora_version_parts 0 0 0)
list(SUBLIST _pellora_version_parts 0 4 _pellora_version_parts)
string(REPLACE ";" "," PELLORA_RC_VERSION_NUMBERS "${_pellora_version_parts}")

set(PELLORA_RC_LIGHT_ICON ${CMAKE_CURRENT_LIST_DIR}/windows/Pellora.ico)
set(PELLORA_RC_DARK_ICON ${CMAKE_CURRENT_LIST_DIR}/windows/PelloraDark.ico)
set(PELLORA_RC_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows/Pellora.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/Pellora.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Pellora.rc @ONLY)
target_sources(Pellora_VST3 PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/Pellora.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Pellora.rc PROPERTIES
    OBJECT_DEPENDS "${PELLORA_RC_LIGHT_ICON};${PELLORA_RC_DARK_ICON};${PELLORA_RC_MANIFEST}")

# JUCE 7's VST3 hosting on Windows opens the path it is given as the module itself, not as a bundle folder:
# the host tests load the module file. The tests run under Wine, which shows the Unix root as drive Z:.
set(PELLORA_BUNDLE_DIR "Z:$<TARGET_FILE:Pellora_VST3>" CACHE INTERNAL "")
