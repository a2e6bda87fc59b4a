#!/usr/bin/env bash
# Builds when needed, then runs every test: the host's (CTest), the C++
# formatting (scripts/check-format.sh), the
# platform wall (the host outside its Linux backend compiles for Windows), each
# fuzzer of tests/fuzz/ for a short while on its seeds (scripts/fuzz.sh), the
# interface's (Vitest, then ESLint), the companion site's (Node's test runner), the check
# of the stand-in Source server against independent npm clients, the
# end-to-end suite on the real window under Xvfb, and the Debian package's
# checks (tests/package/check.sh; in CI, as root, it also installs the
# package, drives its window and removes it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh

status=0
# The keyring tests talk to a real Secret Service, started for the run.
bash scripts/with-keyring.sh ctest --test-dir build --output-on-failure || status=1
bash scripts/check-format.sh || status=1
bash scripts/check-platform-wall.sh || status=1
bash scripts/fuzz.sh || status=1
(cd ui && npm test) || status=1
# Imports run one way (shell, pages, then components, shared code and the bridge).
(cd ui && npm run lint) || status=1
# Each test of Node's runner has a time limit, so a test that waits for ever
# fails the run instead of holding it.
node --test --test-timeout=120000 site/ || status=1
# The stand-in Source server read by independent npm clients (rcon-srcds,
# gamedig), installed from the folder's own lock file.
if [[ ! -d tests/stand-in/node_modules ]]; then
  (cd tests/stand-in && npm ci --no-audit --no-fund) || status=1
fi
(cd tests/stand-in && node --test --test-timeout=120000) || status=1
bash tests/e2e/run.sh || status=1
if bash scripts/package.sh; then
  bash tests/package/check.sh || status=1
else
  status=1
fi
exit $status
