#!/bin/sh
# Runs a test on a private D-Bus session bus, never the user's own:
#   private_secret_bus.sh keyring <test> [args]   gnome-keyring's secret service
#                                                 on the bus, its login keyring
#                                                 made and unlocked in a
#                                                 temporary home
#   private_secret_bus.sh empty <test> [args]     nothing on the bus (a test may
#                                                 put a service of its own on it)
#   private_secret_bus.sh nobus <test> [args]     no session bus at all: its
#                                                 address names a missing socket
# The bus has no service folders, so nothing is started on demand, and no
# display is passed on, so nothing can ask for a password.
# A missing program ends it with 77, which CTest reports as skipped (the
# tests' SKIP_RETURN_CODE); a test that itself ends with 77 (77 failures)
# ends it with 78, so that a failing run never reads as skipped.
set -eu
mode=$1
shift
case "$mode" in
  keyring) tools="dbus-run-session gdbus gnome-keyring-daemon" ;;
  empty) tools="dbus-run-session" ;;
  nobus) tools="" ;;
  *) echo "private_secret_bus.sh: unknown mode $mode" >&2; exit 2 ;;
esac
for tool in $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "private_secret_bus.sh: $tool is missing (tools/install-deps.sh installs it); skipped" >&2
    exit 77
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" \
  XDG_CACHE_HOME="$tmp/home/cache" XDG_RUNTIME_DIR="$tmp/run"
export VEL_TEST_SECRET_BUS="$mode"
status=0
if [ "$mode" = nobus ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/run/no-bus"
  "$@" || status=$?
else
# The bus's own notes (it cannot raise its file limit as an ordinary user)
# go to the log like the test's output; the exit code is the test's.
dbus-run-session --config-file="$tmp/bus.conf" -- sh -c '
  if [ "$VEL_TEST_SECRET_BUS" = empty ]; then
    exec "$@"
  fi
  # The daemon makes the login keyring with this password and unlocks it.
  # It would outlive the bus, so it runs in the foreground as a child of
  # this shell and is ended once the test is done.
  printf %s test-password |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  daemon=$!
  if ! gdbus wait --session --timeout 30 org.freedesktop.secrets; then
    echo "private_secret_bus.sh: the secret service did not start" >&2
    kill "$daemon" 2>/dev/null || true
    exit 1
  fi
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"' sh "$@" || status=$?
fi
if [ "$status" -eq 77 ]; then
  status=78
fi
exit "$status"
