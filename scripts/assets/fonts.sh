#!/usr/bin/env bash
# Rebuilds the embedded font files in fonts/ from their npm packages. Needs npm and Debian's python3-fonttools;
# the results are committed, so building and testing the plug-in needs neither.
set -euo pipefail
cd "$(dirname "$0")/../.."

anybody="@fontsource/anybody@5.3.0"
departure="@proj-airi/font-departure-mono@0.10.2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "$anybody" "$departure" >/dev/null)
mkdir -p "$work/anybody" "$work/departure"
tar xzf "$work"/fontsource-anybody-*.tgz -C "$work/anybody"
tar xzf "$work"/proj-airi-font-departure-mono-*.tgz -C "$work/departure"

# Debian's fontTools lives with Debian's interpreter, which a python3 earlier on the PATH may hide.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

files="$work/anybody/package/files"
"$python" scripts/assets/woff_to_ttf.py "$files/anybody-latin-500-normal.woff" fonts/Anybody-Medium.ttf Medium
"$python" scripts/assets/woff_to_ttf.py "$files/anybody-latin-600-normal.woff" fonts/Anybody-SemiBold.ttf SemiBold
"$python" scripts/assets/woff_to_ttf.py "$files/anybody-latin-700-normal.woff" fonts/Anybody-Bold.ttf Bold
cp "$work/anybody/package/LICENSE" fonts/OFL-Anybody.txt

# Departure Mono ships as OpenType with CFF outlines and is embedded as it comes.
cp "$work/departure/package/dist/files/DepartureMono-Regular.otf" fonts/DepartureMono-Regular.otf
cp "$work/departure/package/LICENSE" fonts/OFL-DepartureMono.txt
