#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"

# The analyser's FIFO is shared by the audio and the message thread: build its tests again with
# ThreadSanitizer and fail on any report. A small separate build of just that one test program.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORA_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan --parallel "$jobs" --target pellora_analyser_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ./build-tsan/tests/analyser/pellora_analyser_tests --gtest_brief=1

# The editor's tests open real windows: the whole suite runs on a virtual X display of its own.
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir build --output-on-failure --parallel "$jobs"

# The Windows x64 bundle, cross-built with MinGW-w64 and checked under Wine.
bash scripts/test-windows.sh
