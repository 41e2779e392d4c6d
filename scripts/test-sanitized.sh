#!/usr/bin/env bash
# Builds vorn and the test probes with AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder and
# virtual environment of their own, and runs the whole test suite under them (pytest arguments may follow).
# Any sanitizer report fails the run, also one made in a subprocess a test starts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
venv=$root/build/sanitize-venv
# Unstripped, so that reports name functions and lines.
VORN_SANITIZE=ON VORN_BUILD_PROBES=ON VORN_BUILD_DIR=$root/build/sanitize VORN_VENV=$venv \
  SKBUILD_INSTALL_STRIP=false bash scripts/setup.sh --tests

reports=$root/build/sanitize-reports
rm -rf "$reports"
mkdir -p "$reports"
# The interpreter is not instrumented, so the runtime must come first; leaks of the interpreter and the GL
# driver are not ours to judge. AddressSanitizer writes its reports to files (so that one from a subprocess
# is seen too); UndefinedBehaviorSanitizer writes to stderr, which pytest leaves alone with --capture=sys
# (and which the tests' subprocess helper checks). Either ends the process at its first report.
export LD_PRELOAD=$("${CXX:-c++}" -print-file-name=libasan.so)
export ASAN_OPTIONS=detect_leaks=0:log_path=$reports/asan
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
("$venv/bin/python" -m pytest -q -p no:cacheprovider --capture=sys "$@") || status=$?
unset LD_PRELOAD
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/*
  echo "sanitizer reports: see above" >&2
  status=1
fi
exit "$status"
