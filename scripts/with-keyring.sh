#!/usr/bin/env bash
# Runs a command inside a D-Bus session of its own with an unlocked GNOME
# keyring serving the Secret Service, so that the tests store and read real
# keyring entries without ever touching the user's keyring. The keyring's
# files live in a throw-away folder; the daemon ends with the session.
#   bash scripts/with-keyring.sh ctest --test-dir build
set -euo pipefail

if (($# == 0)); then
  echo "Usage : scripts/with-keyring.sh COMMANDE [ARGUMENTS…]" >&2
  exit 2
fi

if [[ $1 != --inside-session ]]; then
  exec dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside-session "$@"
fi
shift

keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-keyring.XXXXXX")
trap 'rm -rf "$keyring_home"' EXIT
mkdir -m 700 "$keyring_home/data" "$keyring_home/runtime"

# --unlock reads the password of the "login" keyring on standard input and
# creates that keyring when it does not exist yet; it becomes the default
# collection. --daemonize returns once the daemon is on the bus.
printf '%s' 'vorlane-tests' |
  XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/runtime" \
    gnome-keyring-daemon --components=secrets --unlock --daemonize >/dev/null

status=0
"$@" || status=$?
exit $status
