#!/usr/bin/env bash
# Builds and runs every test twice: a Release build with assertions, and a
# build under AddressSanitizer and UndefinedBehaviorSanitizer; then the
# threaded-solve tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
status=0
for config in release asan; do
  dir=build/test-$config
  if [ "$config" = release ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_ASSERTS=ON >/dev/null
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_SANITIZE=ON >/dev/null
  fi
  cmake --build "$dir"
  echo "== tests: $config =="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
# ThreadSanitizer: only what runs threads (the host tests of solves on
# their own thread and the host's worker threads, the internal tests of the
# parallel search and the penalty workers), built and run alone to keep the
# run short. Every threaded test is named ThreadedSolve*.
dir=build/test-tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_TSAN=ON >/dev/null
cmake --build "$dir" --target kz_api_tests kz_c_threads kz_thread_tests
echo "== tests: tsan =="
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -R 'ThreadedSolve|SolveOnItsOwnThread' || status=1
exit $status
