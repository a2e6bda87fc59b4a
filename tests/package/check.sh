#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built:
#   bash tests/package/check.sh [build/vorlane_<version>_amd64.deb] [--install]
# Its files pass desktop-file-validate, appstreamcli and lintian; unpacked with
# dpkg -x into a throw-away root, the program answers --version, --help and a
# call, finds its window module, and its desktop entry, AppStream file, icons
# and companion site are where a desktop and the launcher look.
#
# As root with CI=true (or --install), it also installs the package with
# apt-get, drives the installed window under Xvfb
# (tests/package/installed-window.test.mjs), removes the package and checks
# that nothing of it is left while the user's data stays.
#
# Each check prints "ok - …" or "not ok - …" with its output; the last line
# is "N passed, N failed", and the status is 1 when one failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

package=
install=no
for argument in "$@"; do
  case $argument in
    --install) install=yes ;;
    *) package=$argument ;;
  esac
done
if [[ ${CI:-} == true ]]; then install=yes; fi
if [[ -z $package ]]; then
  packages=(build/vorlane_*_amd64.deb)
  package=${packages[0]}
fi

passed=0
failed=0
# check NAME COMMAND [ARGUMENTS…]: runs the command, counts it, and shows its
# output when it fails.
check() {
  local name=$1
  shift
  local output
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "not ok - $name"
    printf '%s\n' "$output" | sed 's/^/    /'
  fi
}

summary() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

if [[ ! -f $package ]]; then
  echo "not ok - the package exists ($package)"
  failed=$((failed + 1))
  summary
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-package.XXXXXX")
stand_in=
cleanup() {
  if [[ -n $stand_in ]]; then kill "$stand_in" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
unpacked=$scratch/root
dpkg -x "$package" "$unpacked"

version=$(dpkg-deb -f "$package" Version)
upstream_version=${version%-*}
application_id=fr.vorlane.desktop
desktop_file=$unpacked/usr/share/applications/$application_id.desktop
metainfo_file=$unpacked/usr/share/metainfo/$application_id.metainfo.xml
program=$unpacked/usr/bin/vorlane-desktop

# --- the validators -----------------------------------------------------------

check "the desktop entry passes desktop-file-validate" desktop-file-validate "$desktop_file"

appstream_validates() {
  local report
  report=$(appstreamcli validate --no-net "$metainfo_file" 2>&1) || { echo "$report"; return 1; }
  # Warnings do not always change the status: none may be reported at all.
  if grep -E '^[EW]: ' <<<"$report"; then return 1; fi
}
check "the AppStream file passes appstreamcli validate --no-net" appstream_validates

lintian_passes() {
  # Runs as root get a notice about it on standard error, which says nothing
  # of the package.
  lintian --fail-on error,warning --display-info "$package" 2> >(grep -v "running with root privileges" >&2)
}
check "lintian reports no error and no warning" lintian_passes

# --- the unpacked program ----------------------------------------------------

data=$scratch/data
mkdir -p "$data"

prints_version() {
  local output
  output=$(LOCALAPPDATA=$data "$program" --version) || return 1
  [[ $output == "Vorlane $upstream_version" ]] || { echo "got: $output"; return 1; }
}
check "the unpacked program prints the package's version" prints_version

prints_usage() {
  local output
  output=$("$program" --help) || return 1
  local expected
  for expected in "Usage : vorlane-desktop" "vorlane-desktop call COMMANDE" "--commands" "--version" "ouvre la fenêtre"; do
    grep -qF -- "$expected" <<<"$output" || { echo "no \"$expected\" in:"; echo "$output"; return 1; }
  done
}
check "--help gives the usage of the window, call, --commands and --version" prints_usage

refuses_an_unknown_option() {
  local status=0
  "$program" --no-such-option >/dev/null 2>"$scratch/refusal" || status=$?
  ((status == 2)) || { echo "status $status"; return 1; }
  grep -qF "Usage : vorlane-desktop" "$scratch/refusal" || { cat "$scratch/refusal"; return 1; }
}
check "an unknown option is refused with status 2 and the usage" refuses_an_unknown_option

lists_projects() {
  local output
  output=$(LOCALAPPDATA=$data "$program" call list_projects) || return 1
  [[ $output == "[]" ]] || { echo "got: $output"; return 1; }
  [[ -d $data/Vorlane/desktop-data ]] || { echo "no data folder under LOCALAPPDATA"; return 1; }
}
check "call list_projects answers an empty list from a fresh data folder" lists_projects

refuses_an_unknown_command() {
  local status=0
  LOCALAPPDATA=$data "$program" call no_such_command >/dev/null 2>&1 || status=$?
  ((status == 2)) || { echo "status $status"; return 1; }
}
check "call of an unknown command is refused with status 2" refuses_an_unknown_command

lists_commands() {
  "$program" --commands | node -e '
    let text = "";
    process.stdin.on("data", (chunk) => (text += chunk)).on("end", () => {
      const names = JSON.parse(text).map((command) => command.name);
      if (!names.includes("list_projects")) { console.log(names); process.exit(1); }
    });'
}
check "--commands lists the command table as JSON" lists_commands

# Without a display the window fails in GTK, after its module was loaded from
# ../lib/vorlane; a listener stands in for the companion site so that nothing
# is started.
finds_the_window_module() {
  [[ -f $unpacked/usr/lib/vorlane/vorlane-window.so ]] || { echo "no usr/lib/vorlane/vorlane-window.so"; return 1; }
  local port_file=$scratch/stand-in-port
  node -e '
    const server = require("node:net").createServer((socket) => socket.destroy());
    server.listen(0, "127.0.0.1", () => require("node:fs").writeFileSync(process.argv[1], String(server.address().port)));
  ' "$port_file" &
  stand_in=$!
  local attempt
  for attempt in $(seq 100); do [[ -s $port_file ]] && break; sleep 0.05; done
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY LOCALAPPDATA="$data" VORLANE_LOCAL_SITE_URL="http://127.0.0.1:$(cat "$port_file")" \
    "$program" >"$scratch/window-output" 2>&1 || status=$?
  kill "$stand_in" 2>/dev/null
  wait "$stand_in" 2>/dev/null
  stand_in=
  ((status != 0)) || { echo "the window opened without a display"; return 1; }
  if grep -q "introuvable" "$scratch/window-output" || ! grep -q "aucun affichage graphique" "$scratch/window-output"; then
    cat "$scratch/window-output"
    return 1
  fi
}
check "the program loads its window module from ../lib/vorlane" finds_the_window_module

# --- what a desktop reads ------------------------------------------------------

desktop_value() {
  sed -n "s/^$1=//p" "$desktop_file" | head -n 1
}

execs_the_installed_program() {
  local exec
  exec=$(desktop_value Exec)
  [[ $exec == vorlane-desktop ]] || { echo "Exec=$exec"; return 1; }
  [[ -x $unpacked/usr/bin/$exec ]] || { echo "usr/bin/$exec is not in the package"; return 1; }
}
check "the desktop entry's Exec is the program installed in /usr/bin" execs_the_installed_program

names_the_application_id() {
  local icon startup_class
  icon=$(desktop_value Icon)
  [[ $icon == "$application_id" ]] || { echo "Icon=$icon"; return 1; }
  # GTK names the window class after the program name, the application id,
  # with its first letter in upper case.
  startup_class=$(desktop_value StartupWMClass)
  [[ $startup_class == "F${application_id#f}" ]] || { echo "StartupWMClass=$startup_class"; return 1; }
}
check "the desktop entry's icon and window class follow the application id" names_the_application_id

metainfo_names_the_application() {
  node - "$metainfo_file" "$application_id" "$upstream_version" <<'NODE'
const [file, id, version] = process.argv.slice(2);
const text = require('node:fs').readFileSync(file, 'utf8');
const one = (pattern) => (pattern.exec(text) ?? [])[1];
const found = {
  id: one(/<id>([^<]*)<\/id>/),
  launchable: one(/<launchable type="desktop-id">([^<]*)<\/launchable>/),
  binary: one(/<binary>([^<]*)<\/binary>/),
  newestRelease: one(/<release version="([^"]*)"/),
};
const expected = { id, launchable: `${id}.desktop`, binary: 'vorlane-desktop', newestRelease: version };
require('node:assert/strict').deepEqual(found, expected);
NODE
}
check "the AppStream file's id, launchable, binary and newest release match the package" metainfo_names_the_application

icons_have_their_sizes() {
  local icons=$unpacked/usr/share/icons/hicolor
  [[ -f $icons/scalable/apps/$application_id.svg ]] || { echo "no scalable icon"; return 1; }
  local size found
  for size in 16 24 32 48 64 128 256 512; do
    found=$(file -b "$icons/${size}x${size}/apps/$application_id.png" 2>&1)
    [[ $found == "PNG image data, $size x $size,"* ]] || { echo "${size}x${size}: $found"; return 1; }
  done
}
check "the icons are a scalable SVG and PNGs of their folders' sizes" icons_have_their_sizes

site_runs_on_the_system_node() {
  local site=$unpacked/usr/lib/vorlane/local-site
  cmp "$site/server.mjs" site/server.mjs || return 1
  [[ -L $site/runtime/node ]] || { echo "runtime/node is not a link"; return 1; }
  local target
  target=$(realpath -m "/usr/lib/vorlane/local-site/runtime/$(readlink "$site/runtime/node")")
  [[ $target == /usr/bin/node ]] || { echo "runtime/node leads to $target"; return 1; }
}
check "the companion site is server.mjs with runtime/node leading to /usr/bin/node" site_runs_on_the_system_node

files_belong_to_root() {
  # Owner and group root, nothing writable by others (links aside).
  dpkg-deb --contents "$package" | awk '
    $2 != "root/root" { print "owner: " $0; bad = 1 }
    substr($1, 1, 1) != "l" && substr($1, 9, 1) == "w" { print "writable by others: " $0; bad = 1 }
    END { exit bad }'
}
check "every file belongs to root and none is writable by others" files_belong_to_root

declares_what_it_runs() {
  local depends recommends
  depends=$(dpkg-deb -f "$package" Depends)
  recommends=$(dpkg-deb -f "$package" Recommends)
  local needed
  for needed in nodejs lib32gcc-s1 xdg-utils libc6 libwebkit2gtk-4.1-0 libcurl4 libarchive13 libzip4 libsecret-1-0 libsqlite3-0; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || { echo "Depends lacks $needed: $depends"; return 1; }
  done
  grep -qE "(^|, )gnome-keyring( |,|$)" <<<"$recommends" || { echo "Recommends: $recommends"; return 1; }
}
check "Depends names the linked libraries, the opened ones, nodejs, lib32gcc-s1 and xdg-utils; Recommends the keyring" declares_what_it_runs

manual_says_the_same() {
  local page
  page=$(MANWIDTH=200 man -l "$unpacked/usr/share/man/man1/vorlane-desktop.1.gz" 2>&1) || { echo "$page"; return 1; }
  local expected
  for expected in "vorlane-desktop call COMMANDE" "--commands" "--version" "--help" LOCALAPPDATA XDG_DATA_HOME \
    VORLANE_LOCAL_SITE VORLANE_LOCAL_SITE_URL /usr/lib/vorlane/local-site desktop-data; do
    grep -qF -- "$expected" <<<"$page" || { echo "the manual page lacks \"$expected\""; return 1; }
  done
}
check "the manual page gives the usage, the environment and the files" manual_says_the_same

# --- installed with apt, then removed -----------------------------------------

if [[ $install == yes && $(id -u) -ne 0 ]]; then
  echo "# installing with apt needs root: those checks are left out"
fi
if [[ $install == yes && $(id -u) -eq 0 ]]; then
  package_name=$(dpkg-deb -f "$package" Package)
  installed_list=$scratch/installed-files
  user_data=$scratch/user-data

  installs() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$package")" &&
      dpkg-query -L "$package_name" >"$installed_list"
  }
  check "apt-get installs the package" installs

  runs_installed() {
    local output
    output=$(/usr/bin/vorlane-desktop --version) || return 1
    [[ $output == "Vorlane $upstream_version" ]] || { echo "got: $output"; return 1; }
    # Data made by the installed program, which removing it must keep.
    LOCALAPPDATA=$user_data /usr/bin/vorlane-desktop call create_project '{"name": "Gardé", "gamemode": "Sandbox"}' >/dev/null || return 1
    output=$(LOCALAPPDATA=$user_data /usr/bin/vorlane-desktop call list_projects) || return 1
    grep -qF '"name":"Gardé"' <<<"$output" || { echo "got: $output"; return 1; }
  }
  check "the installed program answers --version and its calls" runs_installed

  installed_window() {
    bash scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" \
      node --test --test-concurrency=1 tests/package/installed-window.test.mjs
  }
  check "the installed window starts from its menu entry and lists the projects" installed_window

  removes() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package_name"
  }
  check "apt-get removes the package" removes

  leaves_nothing() {
    [[ -s $installed_list ]] || { echo "no list of installed files"; return 1; }
    local left=0 path
    while IFS= read -r path; do
      [[ $path == /. ]] && continue
      [[ -e $path || -L $path ]] || continue
      # A folder another package also holds (/usr/share/applications…) stays.
      if [[ -d $path && ! -L $path ]] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
      echo "left behind: $path"
      left=1
    done <"$installed_list"
    ((left == 0))
  }
  check "nothing of the package is left after its removal" leaves_nothing

  keeps_user_data() {
    [[ -f $user_data/Vorlane/desktop-data/projects.json ]] || { echo "the user's projects.json is gone"; return 1; }
    grep -qF '"Gardé"' "$user_data/Vorlane/desktop-data/projects.json"
  }
  check "the user's data stays after the removal" keeps_user_data
fi

summary
