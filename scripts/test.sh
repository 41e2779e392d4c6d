#!/usr/bin/env bash
# Builds vorn with the test probe modules into the project's environment (.venv) and runs the whole test
# suite on a headless GL context (pytest arguments may follow).
set -euo pipefail
cd "$(dirname "$0")/.."
VORN_BUILD_PROBES=ON bash scripts/setup.sh --tests
venv=${VORN_VENV:-$PWD/.venv}
exec "$venv/bin/python" -m pytest -q -p no:cacheprovider "$@"
