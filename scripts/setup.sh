#!/usr/bin/env bash
# Installs what building and running vorn needs on a fresh Debian machine, makes (once) the project's own
# virtual environment, and builds and installs the package into it, with the probe modules the tests and the
# benchmarks use. Nothing is installed into the machine's interpreters.
#   --tests            also install the tools only the tests use
#   PYTHON             the interpreter that makes the environment (default: python3)
#   VORN_VENV          where the environment lives (default: .venv in the clone)
#   VORN_BUILD_PROBES  OFF leaves the probe modules out (default: ON)
#   VORN_APT_WAIT      how long to wait for another installation that holds the package manager's lock, in
#                      seconds (default: 600)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# One build for the demo and the test command, so that neither undoes the other's install or rebuilds; the
# probes add a few small modules to it.
export VORN_BUILD_PROBES=${VORN_BUILD_PROBES:-ON}

# xvfb: a benchmark opens windows on a virtual X server, so both commands install it.
debian_packages=(build-essential cmake pkg-config libglew-dev libglm-dev libegl-dev libgl-dev libx11-dev
                 libgl1-mesa-dri libegl-mesa0 libpng-dev libfreetype-dev fonts-dejavu-core libjpeg-dev
                 xplanet-images python3 python3-venv python3-dev xvfb)
# The tests read small labels back by OCR, and open real windows on a virtual X server, driving its pointer.
# Qt's xcb platform plugin (from the PySide6 wheel) loads these X client libraries at run time.
qt_xcb_libraries=(libxcb1 libx11-xcb1 libxcb-cursor0 libxcb-icccm4 libxcb-image0 libxcb-keysyms1 libxcb-randr0
                  libxcb-render-util0 libxcb-render0 libxcb-shape0 libxcb-shm0 libxcb-sync1 libxcb-xfixes0
                  libxcb-xkb1 libxcb-glx0 libxkbcommon0 libxkbcommon-x11-0 libegl1 libgl1 libfontconfig1
                  libdbus-1-3 libglib2.0-0)
tests=0
if [[ "${1:-}" == --tests ]]; then
  tests=1
  debian_packages+=(tesseract-ocr xdotool "${qt_xcb_libraries[@]}")
fi
missing=()
for package in "${debian_packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
# apt-get with its arguments. Another installation may hold the package manager's lock (often right after
# boot): apt-get then fails at once, so it is tried again every few seconds until VORN_APT_WAIT seconds have
# passed since the first try.
apt_wait=${VORN_APT_WAIT:-600}
apt_deadline=
apt_get() {
  local errors status
  errors=$(mktemp)
  : "${apt_deadline:=$((SECONDS + apt_wait))}"
  while true; do
    status=0
    LC_ALL=C apt-get "$@" 2>"$errors" || status=$?
    if ((status == 0)) || ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if ((SECONDS >= apt_deadline)); then
      cat "$errors" >&2
      rm -f "$errors"
      echo "setup: another installation still holds the package manager's lock after ${apt_wait} s;" \
           "run this again once it has finished (VORN_APT_WAIT sets how long to wait)" >&2
      return "$status"
    fi
    local left=$((apt_deadline - SECONDS))
    echo "setup: another installation holds the package manager's lock; waiting for it ($left s at most)" >&2
    sleep $((left < 5 ? left : 5))
  done
}
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

PYTHON=${PYTHON:-python3}
venv=${VORN_VENV:-$root/.venv}
base=$("$PYTHON" -c 'import os, sys; print(os.path.realpath(sys.executable))')
# Reuse the environment unless it is broken or was made by another interpreter than the one asked for.
made_by=$(sed -n 's/^executable = //p' "$venv/pyvenv.cfg" 2>/dev/null || true)
if ! "$venv/bin/python" -c '' 2>/dev/null || [[ "$made_by" != "$base" ]]; then
  rm -rf "$venv"
  "$PYTHON" -m venv "$venv"
fi
pip=("$venv/bin/python" -m pip install -q --disable-pip-version-check)
# What the build and the benchmarks import (glfw: a benchmark's GLX windows, and the README's on-screen block).
python_packages=("scikit-build-core>=0.8" "cmake>=3.24" ninja "pytest>=7" numpy "glfw>=2.5")
# The window toolkits the tests of vorn in an application's window use, and the font tools that craft test fonts.
test_python_packages=("pyglet>=2.0" "PySide6-Essentials>=6.5" "fonttools>=4.40")
"${pip[@]}" "${python_packages[@]}"
if ((tests)); then "${pip[@]}" "${test_python_packages[@]}"; fi
build_dir=()
# Parallel work trees or environments can keep apart build folders.
if [[ -n "${VORN_BUILD_DIR:-}" ]]; then build_dir=("--config-settings=build-dir=$VORN_BUILD_DIR"); fi
"${pip[@]}" --no-build-isolation "${build_dir[@]}" .
