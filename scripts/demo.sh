#!/usr/bin/env bash
# Builds vorn and runs the main job: a headless render.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PYTHON=${PYTHON:-python3}
# Render from the caller's directory (relative output paths stay the caller's); -P keeps the source tree,
# which holds no built modules, off the import path.
cd "$OLDPWD"
exec "$PYTHON" -P -m vorn.demo "$@"
