#!/usr/bin/env bash
# Fuzzes the arp listing tokenizer and matcher and the hostapd event-line parser, each for a
# bounded time (libFuzzer, clang 14), both built in one tree. QM_FUZZ_SECONDS sets each one's
# time (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DQM_BUILD_FUZZ=ON -DQM_BUILD_QT=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target arp_listing_fuzz hostapd_event_fuzz -j "$(nproc)"

# fuzz NAME BINARY SEED_DIR MAX_LEN
fuzz() {
  local corpus="$build/corpus-$1"
  mkdir -p "$corpus"
  cp -n "$3"/* "$corpus"/
  echo "---- $1"
  "$2" -max_total_time="${QM_FUZZ_SECONDS:-30}" -max_len="$4" -print_final_stats=1 \
    "$corpus" 2>&1 | tail -n 12  # pipefail: a fuzzer's failure fails the stage
}
fuzz arp-listing "$build/tests/clients/arp_listing_fuzz" tests/clients/fuzz_corpus/arp_listing 8192
fuzz hostapd-event "$build/tests/platform/linux/hostapd_event_fuzz" \
  tests/platform/linux/fuzz_corpus/hostapd_event 512
