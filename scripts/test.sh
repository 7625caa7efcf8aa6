#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Our sources are kept in the house format (.clang-format); fix with scripts/check-format.sh --fix.
bash scripts/check-format.sh

jobs=$(nproc)
# Warnings in our own sources fail the test build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELLORA_WARNINGS_AS_ERRORS=ON
cmake --build build --parallel "$jobs"

# The analyser's FIFO is shared by the audio and the message thread: build its tests again with
# ThreadSanitizer and fail on any report. A small separate build of just that one test program.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORA_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan --parallel "$jobs" --target pellora_analyser_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ./build-tsan/tests/analyser/pellora_analyser_tests --gtest_brief=1

# The engine, the analyser and the processor tests again with AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report (leaks included). Left out, to keep to one sanitized copy of the framework: the
# host and factory tests, which need the framework's VST3 hosting compiled a second time (and the factory
# tests' query past the last class makes the framework's VST3 wrapper read beyond its class list); the editor's
# tests; the benchmarks.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORA_BUILD_BENCH=OFF \
    "-DCMAKE_C_FLAGS=$sanitize" "-DCMAKE_CXX_FLAGS=$sanitize" \
    "-DCMAKE_EXE_LINKER_FLAGS=$sanitize" "-DCMAKE_SHARED_LINKER_FLAGS=$sanitize"
cmake --build build-asan --parallel "$jobs" \
    --target pellora_engine_tests pellora_analyser_tests pellora_processor_tests
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 exitcode=67"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
./build-asan/tests/engine/pellora_engine_tests --gtest_brief=1
./build-asan/tests/analyser/pellora_analyser_tests --gtest_brief=1
./build-asan/tests/processor/pellora_processor_tests --gtest_brief=1
unset ASAN_OPTIONS UBSAN_OPTIONS

# The editor's tests open real windows: the whole suite runs on a virtual X display of its own.
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir build --output-on-failure --parallel "$jobs"

# The Windows x64 bundle, cross-built with MinGW-w64 and checked under Wine.
bash scripts/test-windows.sh
