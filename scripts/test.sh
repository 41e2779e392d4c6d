#!/usr/bin/env bash
# Builds vorn with the test probe modules and runs the whole test suite on a headless GL context.
set -euo pipefail
cd "$(dirname "$0")/.."
VORN_BUILD_PROBES=ON bash scripts/setup.sh
PYTHON=${PYTHON:-python3}
# Run from tests/ so that the installed package, not the source tree, is imported.
cd tests
exec "$PYTHON" -m pytest -q -p no:cacheprovider "$@"
