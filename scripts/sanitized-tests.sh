#!/bin/sh
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the caller's line and its queues (the tests under tests/services/serial,
# where the service thread runs beside the door) under ThreadSanitizer.
# Each build has a directory of its own; JOBS sets the parallelism.
set -e
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARROW_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$JOBS"
# Leaks fail the run too. LeakSanitizer stops the process's threads to look
# at their memory; where the system forbids that (some containers), set
# DETECT_LEAKS=0.
ASAN_OPTIONS=detect_leaks=${DETECT_LEAKS:-1} UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARROW_TSAN=ON >/dev/null
line_tests=$(for f in tests/services/serial/*_test.cpp; do basename "$f" .cpp; done)
# shellcheck disable=SC2086
cmake --build build-tsan -j"$JOBS" --target $line_tests
for t in $line_tests; do
  echo "ThreadSanitizer: $t"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "build-tsan/tests/$t"
done
