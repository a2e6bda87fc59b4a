#!/usr/bin/env bash
# Builds the studio when needed and opens it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh"
exec "$root/build/vorlane-desktop" "$@"
