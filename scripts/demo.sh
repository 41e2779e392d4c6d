#!/usr/bin/env bash
# Builds vorn into the project's environment (.venv) and runs the main job: a headless render.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
venv=${VORN_VENV:-$PWD/.venv}
# Render from the caller's directory (relative output paths stay the caller's).
cd "$OLDPWD"
exec "$venv/bin/python" -m vorn.demo "$@"
