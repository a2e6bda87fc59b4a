#!/usr/bin/env bash
# Builds the Debian package build/vorlane_<version>_amd64.deb with CPack, in a
# build tree of its own (build/package: no tests, Debian's hardening flags,
# installed under /usr), after installing what is missing. Prints the
# package's path on its last line.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-dependencies.sh

tree=build/package
# Debian's build flags (hardening included), as a package built by
# dpkg-buildpackage would get them.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$tree" -G Ninja --log-level=WARNING \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  -DVORLANE_BUILD_TESTS=OFF \
  -DVORLANE_PACKAGING=ON \
  -DVORLANE_PACKAGE_OUTPUT="$root/build" \
  "${launcher[@]}"
cmake --build "$tree"

# The staged files get their modes from the install rules, the folders 0755.
umask 022
rm -f build/vorlane_*.deb
(cd "$tree" && cpack -G DEB)
package=(build/vorlane_*_amd64.deb)
if [[ ${#package[@]} -ne 1 || ! -f ${package[0]} ]]; then
  echo "CPack n’a pas produit un paquet unique : ${package[*]}" >&2
  exit 1
fi
echo "$root/${package[0]}"
