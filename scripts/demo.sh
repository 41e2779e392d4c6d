#!/usr/bin/env bash
# Builds vorn and runs the main job: a headless render.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PYTHON=${PYTHON:-python3}
cd /tmp && exec "$PYTHON" -m vorn.demo "$@"
