#!/usr/bin/env bash
# Installs what the studio needs to build, run and test, from Debian's packages
# and the npm registry only. Safe to run again: only what is missing is installed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

debian_packages=(
  # toolchain; MinGW-w64 compiles the host outside its Linux backend for
  # Windows, syntax only, to keep the platform wall (check-platform-wall.sh)
  g++ cmake ninja-build pkg-config clang-format g++-mingw-w64-x86-64-posix
  # host libraries
  libcurl4-openssl-dev libzip-dev zlib1g-dev libarchive-dev libsqlite3-dev nlohmann-json3-dev libfmt-dev libicu-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libglib2.0-dev-bin libsecret-1-dev libsoup-3.0-dev
  # the 32-bit C runtime support that Valve's SteamCMD and srcds_run load
  lib32gcc-s1
  # tests
  googletest libgtest-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools xdotool
  # xwd: the end-to-end pictures are taken from the display, as people see the window
  x11-apps
  # the Lua Doctor's reference parsers: LuaJIT (the tests compare with it)
  # and Lua 5.1's luac (the deep-check benchmark)
  luajit lua5.1
  # the fuzzers (scripts/fuzz.sh): clang 16 is the first of Debian 12's that
  # builds std::expected, and its compiler-rt brings libFuzzer and the sanitizers
  clang-16 libclang-rt-16-dev
  # benchmarks
  zip sqlite3
  # the Debian package: its build (dpkg-shlibdeps and dpkg-buildflags, file for
  # CPack, PNG icons drawn from the SVG) and its checks (the three validators,
  # xprop for the window’s class, gio to start the menu entry)
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream x11-utils libglib2.0-bin
)

missing=()
# The machine image may bring its own Node.js with npm; Debian's are the fall-back.
if ! command -v npm >/dev/null 2>&1; then debian_packages+=(nodejs npm); fi
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installation des paquets Debian : ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The interface's packages, pinned by the committed lock file. The stamp keeps a
# second run from reinstalling when the lock has not changed.
ui="$root/ui"
[[ -f "$ui/package-lock.json" ]] || exit 0
stamp="$ui/node_modules/.vorlane-lock-stamp"
if [[ ! -f "$stamp" ]] || ! cmp -s "$ui/package-lock.json" "$stamp"; then
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$ui/package-lock.json" "$stamp"
fi

# The fake Wings node of the Pterodactyl tests serves its socket with the npm
# ws package, pinned by its own lock file.
wings="$root/tests/host/pterodactyl/wings-socket"
wings_stamp="$wings/node_modules/.vorlane-lock-stamp"
if [[ ! -f "$wings_stamp" ]] || ! cmp -s "$wings/package-lock.json" "$wings_stamp"; then
  (cd "$wings" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$wings/package-lock.json" "$wings_stamp"
fi
