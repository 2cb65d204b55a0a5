#!/usr/bin/env bash
# Renders a QML screen to a PNG under a virtual X display, for review.
#
#   tools/screenshot.sh [-B BUILD_DIR] [--size WxH] [--palette NAME] --out FILE.png
#                       [--demo] [--wait MS] (--item NAME | --demo-item NAME | FILE.qml)
#
# Every option after BUILD_DIR goes to qml_screenshot (tools/screenshot/main.cpp):
# --demo gives the QML a seeded demo account's started state as
# `demoState` (and ids to select as `demoIds`); --demo-item NAME renders the
# App module's type NAME with `state: demoState`.
# BUILD_DIR is a configured build tree (default build/release); the program
# qml_screenshot (tools/screenshot/) and the App module (bin/data) are built
# there first. Examples: tools/screenshot.sh --item Main --out /tmp/main.png;
# tools/screenshot.sh --demo-item HomeScreen --palette "Airy Dark" --out /tmp/home.png
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
if [[ "${1:-}" == "-B" ]]; then
  build="$(cd "$2" && pwd)"
  shift 2
fi
if [[ ! -f "$build/build.ninja" ]]; then
  echo "screenshot: $build is not a configured build tree (run ./veyra run or cmake first)" >&2
  exit 2
fi
cmake --build "$build" -j "${VEYRA_JOBS:-4}" --target qml_screenshot appplugin velcore >/dev/null

# Grey-scale anti-aliasing avoids colour fringes in the picture. In a
# sanitized build the X platform's D-Bus client leaks at exit, which says
# nothing about the screen: leak checks are off for this tool.
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  env QSG_DISTANCEFIELD_ANTIALIASING=gray QT_QPA_PLATFORM=xcb \
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  "$build/bin/qml_screenshot" "$@"
