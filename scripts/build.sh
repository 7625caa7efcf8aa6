#!/usr/bin/env bash
# Sets up, builds in Release and installs Pellora into ~/.vst3, then loads the installed plug-in in a small
# VST3 host and prints what a host sees.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
# Only the plug-in bundle and the small host; scripts/test.sh builds the tests and benchmarks in the same folder.
cmake --build build --parallel "$jobs" --target Pellora_VST3 pellora_host

# Hosts on Linux look for VST3 bundles in ~/.vst3.
bundle=build/processor/Pellora_artefacts/Release/VST3/Pellora.vst3
install_dir="$HOME/.vst3"
mkdir -p "$install_dir"
rm -rf "$install_dir/Pellora.vst3"
cp -R "$bundle" "$install_dir/"
echo "Installed $install_dir/Pellora.vst3"

build/processor/pellora_host "$install_dir/Pellora.vst3"

# A picture of the editor as a host opens it, drawn on a virtual display so that no window shows.
screenshot=(build/processor/pellora_host --screenshot build/pellora-editor.png "$install_dir/Pellora.vst3")
if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1200x24" "${screenshot[@]}" >/dev/null
else
    "${screenshot[@]}" >/dev/null
fi
echo "Editor picture: $PWD/build/pellora-editor.png"
