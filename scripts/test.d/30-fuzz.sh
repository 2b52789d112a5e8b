#!/usr/bin/env bash
# Fuzzes the arp listing tokenizer and matcher for a bounded time (libFuzzer, clang 14).
# QM_FUZZ_SECONDS sets the time (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/fuzz-discovery
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DQM_BUILD_FUZZ=ON -DQM_BUILD_QT=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target arp_listing_fuzz -j "$(nproc)"
corpus="$build/corpus-arp-listing"
mkdir -p "$corpus"
cp -n tests/clients/fuzz_corpus/arp_listing/* "$corpus"/
"$build/tests/clients/arp_listing_fuzz" \
  -max_total_time="${QM_FUZZ_SECONDS:-30}" -max_len=8192 -print_final_stats=1 \
  "$corpus" 2>&1 | tail -n 12
