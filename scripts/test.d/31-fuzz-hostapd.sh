#!/usr/bin/env bash
# Fuzzes the hostapd event-line parser for a bounded time (libFuzzer, clang 14).
# QM_FUZZ_SECONDS sets the time (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/fuzz-hostapd
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DQM_BUILD_FUZZ=ON -DQM_BUILD_QT=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target hostapd_event_fuzz -j "$(nproc)"
corpus="$build/corpus-hostapd-event"
mkdir -p "$corpus"
cp -n tests/platform/linux/fuzz_corpus/hostapd_event/* "$corpus"/
"$build/tests/platform/linux/hostapd_event_fuzz" \
  -max_total_time="${QM_FUZZ_SECONDS:-30}" -max_len=512 -print_final_stats=1 \
  "$corpus" 2>&1 | tail -n 12
