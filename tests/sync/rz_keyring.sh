#!/bin/sh
# Runs a command with a GNOME Keyring of its own, unlocked, in the D-Bus
# session the caller started (dbus-run-session -- sh rz_keyring.sh CMD...).
# HOME and the XDG folders point into a throw-away folder, so no keyring of
# the machine's user is ever touched. RZ_KEYRING=1 tells the command that a
# secret store answers.
set -eu
h=$(mktemp -d /tmp/rz-keyring-XXXXXX)
trap 'rm -rf "$h"' EXIT
export HOME="$h" XDG_DATA_HOME="$h/.local/share" XDG_CONFIG_HOME="$h/.config" XDG_RUNTIME_DIR="$h/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'rz-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export RZ_KEYRING=1
"$@"
