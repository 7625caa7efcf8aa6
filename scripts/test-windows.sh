#!/usr/bin/env bash
# Cross-builds the Windows bundle (scripts/build-windows.sh) and checks it under Wine, headless:
# its exports, imports, version resource, icons and manifest; the project's host tests through JUCE's VST3
# hosting built for Windows; audio against what the Linux bundle renders from the same input; where the
# settings file lands; the embedded fonts' sizes; and the editor's picture under Wine
# (build-windows/editor-windows.png) beside the Linux one (build-windows/editor-linux.png), with the ink widths of
# three texts compared. Wine's prefix lives in build-windows/wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${PELLORA_JOBS:-$(nproc)}

bash scripts/setup.sh
# Warnings in our own sources fail the test build, as in scripts/test.sh.
PELLORA_WARNINGS_AS_ERRORS=ON \
    PELLORA_WINDOWS_TARGETS="pellora_windows_host_tests pellora_windows_settings_tests pellora_windows_font_tests pellora_host" \
    bash scripts/build-windows.sh

windows=build-windows
# JUCE 7's VST3 hosting on Windows loads the module file inside the bundle.
module="Z:$PWD/$windows/processor/Pellora_artefacts/Release/VST3/Pellora.vst3/Contents/x86_64-win/Pellora.vst3"

# The reference: the Linux bundle renders the same takes (the Linux build folder of scripts/test.sh).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --parallel "$jobs" --target Pellora_VST3 pellora_bundle_render pellora_host pellora_label_ink
build/tests/windows/pellora_bundle_render build/processor/Pellora_artefacts/Release/VST3/Pellora.vst3 \
    "$windows/linux-render.bin"

export WINEPREFIX="$PWD/$windows/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer dialogs
export WINEARCH=win64
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
trap '"$wineserver" -k 2>/dev/null || true' EXIT

# Windows programs open JUCE's hidden message window: give them a display of their own.
run() { xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$@"; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    run wineboot --init
    "$wineserver" -w
fi

# A fresh settings folder for every run.
appdata=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)
rm -rf "$appdata/Halvard Quine"

echo "== Windows host tests under Wine"
PELLORA_LINUX_RENDER="Z:$PWD/$windows/linux-render.bin" run "$windows/tests/windows/pellora_windows_host_tests.exe"

echo "== Windows settings test under Wine"
run "$windows/tests/windows/pellora_windows_settings_tests.exe"
settings="$appdata/Halvard Quine/Pellora.settings"
test -f "$settings" || { echo "No settings file at $settings" >&2; exit 1; }
echo "Settings file in Wine's prefix: ${settings#"$PWD/"}"

echo "== Windows font tests under Wine"
run "$windows/tests/windows/pellora_windows_font_tests.exe"

echo "== The host program under Wine"
run "$windows/processor/pellora_host.exe" "$module"

# The editor in the default (light) theme: no settings file, no picture from an earlier run.
rm -rf "$appdata/Halvard Quine" "$windows"/editor-*.png
echo "== The editor under Wine"
run "$windows/processor/pellora_host.exe" --screenshot "Z:$PWD/$windows/editor-windows.png" "$module"
test -s "$windows/editor-windows.png"

# The Linux rendering of the same editor beside it (its own empty settings folder): JUCE 7 built with MinGW takes
# glyph outlines from GDI, not DirectWrite, so the texts' edge pixels differ a little; their sizes must not.
linux_home=$(mktemp -d)
HOME="$linux_home" XDG_CONFIG_HOME="$linux_home/.config" xvfb-run -a -s "-screen 0 1920x1200x24" \
    build/processor/pellora_host --screenshot "$windows/editor-linux.png" \
    build/processor/Pellora_artefacts/Release/VST3/Pellora.vst3
rm -rf "$linux_home"
test -s "$windows/editor-linux.png"

echo "== The editor's texts, Windows against Linux"
build/tests/windows/pellora_label_ink "$windows/editor-windows.png" "$windows/editor-linux.png"

"$wineserver" -w
echo "Windows checks passed."
