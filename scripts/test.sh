#!/usr/bin/env bash
# Builds vecconv and runs every test (peer-tool tests included when the tools can be installed;
# they skip when a tool is missing), three ways, each in a build directory of its own:
#   build       Release, warnings as errors
#   build-asan  Debug with AddressSanitizer and UndefinedBehaviorSanitizer, the same tests
#   build-lto   link-time optimisation, failing on One Definition Rule violations (build only)
#   build-fuzz  the libFuzzer targets, each run for VECCONV_FUZZ_SECONDS (default 60)
# The shared hostile-input check runs after the Release tests when ../shared is there.
# Set VECCONV_QUICK=1 for the Release build alone.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh --peers || scripts/install-deps.sh

step() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }

step "Release"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVECCONV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Hostile inputs, interruptions and concurrent runs, from the shared folder beside the repository.
hostile=../shared/hostile-inputs/check.sh
if [ -f "$hostile" ]; then
  step "Hostile inputs"
  bash "$hostile" build/vecconv
else
  echo "note: $hostile not found beside the repository; hostile-input checks skipped"
fi
[ "${VECCONV_QUICK:-0}" = 1 ] && exit 0

step "Debug with sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVECCONV_WERROR=ON -DVECCONV_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# The tests run the program as a child process, and a test that expects it to fail would take a
# sanitizer's abort for that failure. So every sanitized process writes its report into one
# folder, and any report fails the run whatever the tests concluded.
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=$?
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/* >&2
  echo "sanitizer reports: $reports" >&2
  status=1
fi
[ "$status" = 0 ] || exit "$status"

step "LTO with -Wodr"
# -Wodr is reported by the link-time compiler, so -Werror must be on the link line too.
cmake -S . -B build-lto -DCMAKE_BUILD_TYPE=Release -DVECCONV_WERROR=ON \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DCMAKE_CXX_FLAGS=-Wodr \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wodr -Werror" >/dev/null
cmake --build build-lto -j"$jobs"

# Every reader's fuzz target for a short while (VECCONV_FUZZ_SECONDS each, 0 to skip); longer
# runs: scripts/fuzz.sh SECONDS.
fuzz_seconds=${VECCONV_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ] && command -v clang++ >/dev/null; then
  step "Fuzzing, ${fuzz_seconds}s per target"
  scripts/fuzz.sh "$fuzz_seconds"
else
  echo "note: fuzzing skipped (needs clang++; VECCONV_FUZZ_SECONDS=$fuzz_seconds)"
fi
step "done"
