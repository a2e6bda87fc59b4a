#!/usr/bin/env bash
# Keeps the platform wall standing: every host file outside the Linux backend
# (host/platform/linux/) must compile for Windows too, so that nothing but the
# backend calls the system or takes one for granted. Syntax only, with Debian's
# MinGW-w64 cross compiler; the third-party headers are the system's, each
# library's own folder or files only (never all of /usr/include, whose Linux
# headers would hide a POSIX include). Prints one line per failing file with
# the compiler's words, then "N passed, N failed" (files); fails on any error.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

compiler=${VORLANE_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "$compiler est introuvable (paquet g++-mingw-w64-x86-64-posix : scripts/install-dependencies.sh)" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The third-party headers that host files include, gathered by link into one
# folder: JSON, fmt, ICU, SQLite, zlib, libcurl, libzip and libarchive.
third_party="$work/include"
mkdir -p "$third_party"
link_header() { # a file or folder under /usr/include (or its multiarch folder)
  local name=$1 found=
  for base in /usr/include /usr/include/x86_64-linux-gnu; do
    if [[ -e "$base/$name" ]]; then found="$base/$name"; break; fi
  done
  if [[ -z $found ]]; then
    echo "en-tête tiers introuvable : $name" >&2
    exit 1
  fi
  ln -s "$found" "$third_party/$name"
}
for header in nlohmann fmt unicode curl sqlite3.h zlib.h zconf.h zip.h zipconf.h archive.h archive_entry.h; do
  link_header "$header"
done

# Every source and header of the host but the Linux backend. A header is
# compiled alone through a one-line source, which also proves it includes what
# it uses.
mapfile -t files < <(find host -path host/platform/linux -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \) -print | LC_ALL=C sort)

# MinGW brings its own <unistd.h>, <fcntl.h>, <sys/stat.h>, <dirent.h> and
# <pthread.h>: including one compiles, so the includes are checked by name too.
posix_headers='unistd\.h|fcntl\.h|sys/[a-z_/]+\.h|dirent\.h|signal\.h|csignal|errno\.h|cerrno|pthread\.h|dlfcn\.h|pwd\.h|grp\.h|arpa/[a-z_]+\.h|netinet/[a-z_]+\.h|netdb\.h|poll\.h|spawn\.h|termios\.h|semaphore\.h|sched\.h|syslog\.h|libgen\.h|strings\.h|glob\.h|fnmatch\.h|ftw\.h|utime\.h'

check_one() {
  local file=$1 log
  log="$work/logs/${file//\//_}.log"
  if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix_headers)>" "$file" >"$log"; then
    sed -i "s|^|$file: error: POSIX header outside host/platform/linux/: |" "$log"
    echo "fail $file"
    return
  fi
  local source=$file language=()
  if [[ $file == *.hpp ]]; then
    source=-
    language=(-x c++)
  fi
  if printf '#include "%s"\n' "${file#host/}" |
      "$compiler" -std=c++23 -fsyntax-only -Wall -Wextra -Wno-missing-field-initializers \
        -Ihost -isystem "$third_party" "${language[@]}" "$source" >"$log" 2>&1; then
    echo "pass $file"
  else
    echo "fail $file"
  fi
}
export -f check_one
export compiler work third_party posix_headers
mkdir -p "$work/logs"

jobs=${VORLANE_CHECK_JOBS:-2}
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c 'check_one "$1"' _ {} >"$work/results"

passed=0
failed=0
while read -r outcome file; do
  if [[ $outcome == pass ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "── $file"
    log="$work/logs/${file//\//_}.log"
    if grep -qE 'error' "$log"; then
      grep -E 'error' "$log" | head -n 5
    else
      head -n 5 "$log"
    fi
  fi
done < <(LC_ALL=C sort -k2 "$work/results")

echo "$passed passed, $failed failed"
((failed == 0))
