#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 20) from an empty corpus; any crash, hang, leak of memory past the
# limit or sanitizer report fails the run.
set -e
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
SECONDS_EACH=${FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DHARROW_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j"$JOBS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fault's input is kept where a developer can replay it.
artifacts="$PWD/build-fuzz/artifacts"
mkdir -p "$artifacts"
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$work/$name"
  echo "fuzz: $name for ${SECONDS_EACH}s"
  "$target" -max_total_time="$SECONDS_EACH" -rss_limit_mb=1024 -timeout=10 \
    -artifact_prefix="$artifacts/$name-" "$work/$name" 2>"$work/$name.log" || {
    tail -40 "$work/$name.log"
    echo "fuzz: $name found a fault; its input is in build-fuzz/artifacts"
    exit 1
  }
done
echo "fuzz: every target ran ${SECONDS_EACH}s without a fault"
