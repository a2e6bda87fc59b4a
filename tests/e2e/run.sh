#!/usr/bin/env bash
# Runs the end-to-end suite against the built vorlane-desktop under a virtual
# X display. Build first: cmake -S . -B build -G Ninja && cmake --build build
# VORLANE_DESKTOP_BINARY may point at another build of the program.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

binary=${VORLANE_DESKTOP_BINARY:-build/vorlane-desktop}
if [[ ! -x $binary ]]; then
  echo "Programme introuvable : $binary (construisez-le d’abord)" >&2
  exit 1
fi

# A missing tool fails the run here, by name, rather than in the middle of it.
for tool in WebKitWebDriver xvfb-run dbus-run-session gnome-keyring-daemon secret-tool xdotool xwd sqlite3 node; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: scripts/install-dependencies.sh installs it" >&2
    exit 1
  fi
done

# Each test file drives its own window; one at a time keeps them from
# competing for the display and the machine. The studio keeps the Pterodactyl
# key in the Secret Service: the run gets a keyring of its own.
exec bash scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" node --test --test-concurrency=1 --test-timeout=900000 tests/e2e/
