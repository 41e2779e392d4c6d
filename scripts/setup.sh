#!/usr/bin/env bash
# Installs what building and running vorn needs on a fresh Debian machine, then builds and installs the
# package (with the protocol probe modules when VORN_BUILD_PROBES=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(build-essential cmake pkg-config libglew-dev libglm-dev libegl-dev libgl-dev
                 libgl1-mesa-dri libegl-mesa0 libpng-dev libfreetype-dev fonts-dejavu-core libjpeg-dev
                 xplanet-images)
missing=()
for package in "${debian_packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

PYTHON=${PYTHON:-python3}
"$PYTHON" -m pip install -q --disable-pip-version-check --root-user-action=ignore \
  "scikit-build-core>=0.8" "cmake>=3.24" ninja "pytest>=7" numpy
build_dir=()
# Parallel work trees or environments can keep apart build folders.
if [[ -n "${VORN_BUILD_DIR:-}" ]]; then build_dir=("--config-settings=build-dir=$VORN_BUILD_DIR"); fi
"$PYTHON" -m pip install -q --disable-pip-version-check --root-user-action=ignore --no-build-isolation \
  "${build_dir[@]}" .
