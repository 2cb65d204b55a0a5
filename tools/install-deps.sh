#!/usr/bin/env bash
# Installs the Debian packages Veyra needs to build, test and benchmark.
# This is the project's only dependency list. It is idempotent: packages that
# are already installed are left alone, and apt is not touched at all when
# nothing is missing.
set -euo pipefail

packages=(
  # Toolchain and build system
  build-essential cmake ninja-build pkg-config git
  # clang and its runtimes, for the libFuzzer targets
  clang-14 libclang-rt-14-dev
  # Tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Asio and Beast (header-only). Only 1.81: it conflicts with the 1.74 -dev
  # packages, so never add libboost-dev or anything that depends on it
  # (msgpack-c's -dev packages do).
  libboost1.81-dev
  # TLS, crypto, compression, Unicode, storage, desktop bus
  libssl-dev libsodium-dev libzstd-dev libicu-dev libsqlite3-dev libdbus-1-dev
  # The public web root certificates, built into the client at build time
  ca-certificates
  # JSON where key order or a library reader matters (launcher manifests, app envelopes)
  nlohmann-json3-dev
  # Regular expressions of users' mods, with match limits (16-bit, for QString)
  libpcre2-dev
  # Ringtones and call audio play on the desktop's sound server (PulseAudio's
  # simple and asynchronous APIs)
  libpulse-dev
  # The call audio tests run a private headless sound server with null sinks
  # (pulseaudio) and feed and read it with pacat, parec and pactl
  # (pulseaudio-utils)
  pulseaudio pulseaudio-utils
  # Voice messages (AAC-LC in M4A, recorded and played) and ringtones of the
  # common formats go through FFmpeg's codec libraries, in a module the app
  # opens on first use
  libavcodec-dev libavformat-dev libswresample-dev libavutil-dev
  # The calls' media engine: a packaged snapshot of the native WebRTC library
  # (peer connections, ICE, DTLS-SRTP, Opus, echo cancellation); it brings
  # abseil and the codec libraries it is linked with
  libtgowt-dev
  # Independent MessagePack implementation: test oracle and benchmark baseline
  libmsgpuck-dev
  # Olm reference implementation: test-only oracle for interop tests and the
  # Olm benchmark baseline; never linked into the product
  libolm-dev
  # Scripting used by tools and tests
  python3
  # An independent WebRTC implementation (aiortc) as the peer of the calls'
  # interop test
  python3-aiortc
  # A private session bus for the D-Bus tests (dbus-run-session, dbus-daemon)
  dbus
  # Qt 6 for the app: Quick/QML, D-Bus, Qt Test and Qt Quick Test. The QML modules
  # are separate packages that nothing depends on, so each is named here.
  qt6-base-dev qt6-declarative-dev
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
  # The dialogs' own file chooser (where the desktop offers none) lists
  # folders with Qt.labs.folderlistmodel; without it opening one crashes
  qml6-module-qt-labs-folderlistmodel
  # The program asks whether the X display answers before Qt starts (libxcb)
  libxcb1-dev
  # Secure storage of the app's keys through the desktop's Secret Service;
  # gnome-keyring provides that service on the tests' private session bus,
  # and gdbus (libglib2.0-bin) waits for it to appear there
  libsecret-1-dev gnome-keyring libglib2.0-bin
  # Unpacking the app's signed update archives
  libarchive-dev
  # The friend QR code's symbol (libqrencode); the QR test reads it back with
  # an independent decoder (zbarimg)
  libqrencode-dev zbar-tools
  # Rendering screens for review without a display (tools/screenshot), and
  # the fonts they are drawn with: colour emoji, and Noto Sans for the text,
  # which (unlike DejaVu Sans) has no monochrome emoji that would win over them
  xvfb xauth libgl1-mesa-dri fonts-noto-color-emoji fonts-noto-core
  # The desktop tests: an XEmbed tray host on the virtual display (trayer) and
  # xwininfo (x11-utils) to see whether the program's window is shown
  trayer x11-utils
)

missing=()
for pkg in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2

sudo_cmd=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
